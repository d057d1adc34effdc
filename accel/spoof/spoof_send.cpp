// Service-level queues, demand, rate control and the send path toward the
// remote peer.
#include "accel/spoof/spoof_mgr.h"
#include "foundation/core/byte_order.h"
#include "foundation/loop/tick.h"
#include "foundation/net/checksum.h"

namespace Morvane {

namespace {

constexpr uint8_t kTcpFin = 0x01;
constexpr uint8_t kTcpSyn = 0x02;
constexpr uint8_t kTcpAck = 0x10;
constexpr uint8_t kTcpRstAck = 0x14;

// The wait of a halted session whose window holds no bytes, where the
// scaling has nothing to scale: one whole window.
constexpr uint32_t kEmptyWindowWaitMs = SpoofRateControl::kWindowMs;

}  // namespace

ServiceLevelQueue::~ServiceLevelQueue() {
    while (auto* node = m_sessions.First()) m_sessions.Remove(node);
    while (MssgBuf* buffer = m_bypass_packets.First()) {
        m_bypass_packets.Remove(buffer);
        MssgBuf::Release(buffer, m_bypass_packets.GetName().c_str());
    }
}

// ---- rate control

bool SpoofRateControl::IsEmpty(uint32_t now) const {
    if (m_window_start == m_last) return true;
    const uint32_t since_cutoff = m_last - (now - kWindowMs);
    return since_cutoff == 0 || since_cutoff > kWindowMs;
}

bool SpoofRateControl::CanSend(SpoofMgr* manager, SpoofSession* session, uint32_t now,
                               uint32_t bytes) {
    uint32_t& pool = manager->m_rate_pool;
    if (m_overshot) {
        pool += m_reserved_rate;
        m_reserved_rate = 0;
        manager->m_counters.SetInt(SpoofMgr::ConfiguredRate, static_cast<int32_t>(pool));
        manager->TraceAt(3, session, "session already overshot\n");
        return false;
    }
    if (IsEmpty(now)) {
        pool += m_reserved_rate;
        m_reserved_rate = 0;
        manager->m_counters.SetInt(SpoofMgr::ConfiguredRate, static_cast<int32_t>(pool));
        return true;
    }
    const uint32_t cutoff = now - kWindowMs;
    const uint32_t decayed = static_cast<uint32_t>(uint64_t{m_last - cutoff} * m_bytes / kWindowMs);
    const uint32_t need = decayed + bytes;
    const uint32_t wanted = static_cast<uint32_t>(need * session->m_rate_weight / 1200.0);
    // The session's own reservation is its to take again: measured against
    // the free pool alone, a lone session could never hold more than half of
    // the pool, and its sends would be halted at half the configured rate.
    const uint32_t free = pool + m_reserved_rate;
    bool allowed = true;
    if (wanted <= free) {
        pool = free - wanted;
        m_reserved_rate = wanted;
    } else {
        uint32_t wait = kEmptyWindowWaitMs;
        if (m_bytes != 0) {
            const double over =
                static_cast<double>(m_bytes) + bytes - static_cast<double>(free) * 1200.0;
            const uint32_t difference = over > 0 ? static_cast<uint32_t>(over) : 0;
            wait = static_cast<uint32_t>(difference * 1200.0 / m_bytes);
        }
        if (wait == 0) {
            m_reserved_rate = free;
            pool = 0;
        } else {
            session->m_rate_timer.Start(SpoofTimer::kRateControl, now, wait);
            ++manager->m_probes.m_rate_refusals;
            m_overshot = 1;
            pool = free;
            m_reserved_rate = 0;
            allowed = false;
        }
    }
    manager->m_counters.SetInt(SpoofMgr::ConfiguredRate, static_cast<int32_t>(pool));
    return allowed;
}

bool SpoofRateControl::AddSent(uint32_t now, uint32_t bytes) {
    if (m_overshot) return false;
    const uint32_t cutoff = now - kWindowMs;
    if (IsEmpty(now))
        m_bytes = bytes;
    else
        m_bytes =
            static_cast<uint32_t>(m_bytes * static_cast<double>(m_last - cutoff) / 1200.0) + bytes;
    m_window_start = cutoff;
    m_last = now;
    return true;
}

// ---- the queues

bool SpoofMgr::TryPushRemote(MssgBuf* buffer) {
    bool retagged = false;
    uint16_t old = 0;
    if ((buffer->m_flags & kSpoofFlagFrame) && !(buffer->m_flags & kSpoofFlagPassThru) &&
        buffer->m_length >= 14) {
        old = LoadBe16(buffer->Data() + 12);
        const uint16_t tag = static_cast<uint16_t>(Option(kEthertype));
        if (old != tag) {
            StoreBe16(buffer->Data() + 12, tag);
            retagged = true;
        }
    }
    if (m_lower != nullptr && m_lower->PushDown(buffer)) return true;
    if (retagged) StoreBe16(buffer->Data() + 12, old);
    return false;
}

void SpoofMgr::DoSendRemote(uint32_t now, uint32_t service_level) {
    service_level %= kServiceLevelQueues;
    ServiceLevelQueue& queue = m_slqs[service_level];
    if (!queue.m_open) return;
    if (queue.m_closed_counted) {
        m_probes.m_level_closed_ms += now - queue.m_closed_at;
        queue.m_closed_counted = 0;
    }
    while (MssgBuf* buffer = queue.m_bypass_packets.First()) {
        queue.m_bypass_packets.Remove(buffer);
        if (!TryPushRemote(buffer)) {
            TraceAt(3, nullptr, "Spoof Session: Try Push Failed on SL %u Length:%u\n",
                    service_level, buffer->m_length);
            queue.m_open = 0;
            CountLevelClosed(queue, now);
            queue.m_bypass_packets.PushFront(buffer);
            return;
        }
        if (!queue.m_open) return;
    }
    while (queue.m_open) {
        auto* node = queue.m_sessions.First();
        if (node == nullptr) return;
        SpoofSession* session = node->m_value;
        const int result = SendRemote(now, session);
        if (result == 0) {
            TraceAt(3, session, "DoSendRemote: Unable to send to remote %u\n", session->m_tx_cid);
            queue.m_open = 0;
            CountLevelClosed(queue, now);
            return;
        }
        if (node->m_list == &queue.m_sessions) {
            if (result == 1) {
                queue.m_sessions.Remove(node);
                queue.m_sessions.PushBack(node);
            } else {
                UnregisterSession(&queue, session);
            }
        }
        m_sl_send_notification.invoke(service_level);
    }
}

void SpoofMgr::CountLevelClosed(ServiceLevelQueue& queue, uint32_t now) {
    ++m_probes.m_level_closes;
    queue.m_closed_at = now;
    queue.m_closed_counted = 1;
}

void SpoofMgr::KickSession(uint32_t now, SpoofSession* session) {
    if (Option(kRateControlOn) > 0 && session->m_rate.IsOvershot()) return;
    if (!session->IsRegistered()) RegisterSession(session->m_slq, session);
    DoSendRemote(now, session->m_service_level);
}

void SpoofMgr::RegisterSession(ServiceLevelQueue* queue, SpoofSession* session) {
    if (session->IsRegistered()) {
        TraceLevelPrintf(0,
                         "Spoof Critical error: tried to register already registered session to "
                         "a service level!\n");
        return;
    }
    queue->m_sessions.PushBack(&session->m_queue_node);
    queue->m_demand += session->m_demand;
    m_total_demand += session->m_demand;
    m_counters.SetInt(TotalDemand, static_cast<int32_t>(m_total_demand));
}

void SpoofMgr::UnregisterSession(ServiceLevelQueue* queue, SpoofSession* session) {
    if (!session->IsRegistered()) {
        TraceLevelPrintf(0,
                         "Spoof Critical error: tried to unregister unregistered session from a "
                         "service level!\n");
        return;
    }
    session->m_queue_node.m_list->Remove(&session->m_queue_node);
    queue->m_demand -= queue->m_demand >= session->m_demand ? session->m_demand : queue->m_demand;
    m_total_demand -= m_total_demand >= session->m_demand ? session->m_demand : m_total_demand;
    m_counters.SetInt(TotalDemand, static_cast<int32_t>(m_total_demand));
}

void SpoofMgr::PushRemoteSlq(uint32_t now, uint32_t service_level, MssgBuf* buffer) {
    ServiceLevelQueue& queue = m_slqs[service_level % kServiceLevelQueues];
    queue.m_bypass_packets.PushBack(buffer);
    const int32_t depth = Option(kSlqBypassMssgQueueMaxDepth);
    if (static_cast<int64_t>(queue.m_bypass_packets.Count()) > depth) {
        MssgBuf* oldest = queue.m_bypass_packets.First();
        queue.m_bypass_packets.Remove(oldest);
        MssgBuf::Release(oldest, "SpoofMgr::PushRemoteSlq");
    }
    DoSendRemote(now, service_level % kServiceLevelQueues);
}

void SpoofMgr::ResumeServiceLevel(uint32_t service_level) {
    service_level %= kServiceLevelQueues;
    m_slqs[service_level].m_open = 1;
    DoSendRemote(GetTickMs(), service_level);
}

void SpoofMgr::UpdateDemand(SpoofSession* session) {
    uint32_t demand = 0;
    if (!session->m_rate.IsOvershot()) {
        const int32_t allowed = static_cast<int32_t>(
            session->m_rmt_Va + session->m_client_retx_buffer_size - session->m_oos_Nr);
        const uint32_t room = allowed > 0 ? static_cast<uint32_t>(allowed) : 0;
        demand = room < session->m_in_order_bytes ? room : session->m_in_order_bytes;
    }
    if (!session->IsRegistered()) return;
    ServiceLevelQueue* queue = session->m_slq;
    queue->m_demand += demand - session->m_demand;
    m_total_demand += demand - session->m_demand;
    m_counters.SetInt(TotalDemand, static_cast<int32_t>(m_total_demand));
    session->m_demand = demand;
}

// ---- sending toward the remote peer

int SpoofMgr::SendRemote(uint32_t now, SpoofSession* session) {
    if (session->m_rst_to_remote) {
        SendRemoteRst(session);
        if (session->m_rst_to_remote) return 0;
        if (!session->m_rst_to_local) SetFins(now, session, SpoofSession::kAllFins);
        return 2;
    }
    if (session->m_fwd_ack_due && !SendFwdAck(now, session)) return 0;
    session->m_not_on_queue_reason = "nothing to send";
    int result = 2;
    const bool rate_on = Option(kRateControlOn) > 0;
    const uint32_t oos_size = m_options.GetUInt(kOosBufferSize);
    while (MssgBuf* buffer = session->m_oos.First()) {
        uint8_t* ip = buffer->Data() + IpOffset(buffer);
        uint8_t* tcp = ip + (ip[0] & 0x0Fu) * 4u;
        const uint32_t seq = LoadBe32(tcp + 4);
        if (seq != session->m_oos_Nr) {
            if (seq - session->m_oos_Nr < oos_size) {
                m_counters.IncInt(HoleInOOS);
                ScheduleFakeAck(now, session);
                TraceAt(4, session,
                        "Spoof Session: Hole in m_oos, some packets must have been "
                        "missed:\nm_oos_Nr=%u remainbegin=%u\n",
                        session->m_oos_Nr, seq);
                session->m_not_on_queue_reason = "hole in oos queue";
                break;
            }
            TraceAt(4, session, "Spoof Session: Out of window pkt in m_oos %u oosNr:%u\n", seq,
                    session->m_oos_Nr);
            ScheduleFakeAck(now, session);
            m_counters.IncInt(OutOfWindowInOOS);
            session->m_oos.Remove(buffer);
            const uint32_t length = QueuedLength(buffer);
            m_buffered_bytes = m_buffered_bytes > length ? m_buffered_bytes - length : 0;
            MirrorOos();
            MssgBuf::Release(buffer, "spoof");
            continue;
        }
        const int32_t header_bytes = static_cast<int32_t>((tcp[12] >> 4) * 4u) + 20;
        const int32_t payload_signed = static_cast<int32_t>(LoadBe16(ip + 2)) - header_bytes;
        const uint32_t payload = payload_signed > 0 ? static_cast<uint32_t>(payload_signed) : 0;
        const uint32_t effective = payload > buffer->m_spoof_word ? payload : buffer->m_spoof_word;
        const uint8_t flags = tcp[13];
        if (rate_on && !session->m_rate.CanSend(this, session, now, effective)) {
            TraceAt(5, session, "TCP session halted, by the rate control\n");
            break;
        }
        if (!(flags & kTcpSyn)) {
            const uint32_t end = seq + effective;
            const uint32_t low = session->m_rmt_Va;
            const uint32_t high = session->m_rmt_Va + session->m_client_retx_buffer_size + 1;
            const bool fits =
                static_cast<int32_t>(end - low) >= 0 && static_cast<int32_t>(end - high) < 0;
            if (!fits) {
                m_counters.IncInt(RemoteNotReady);
                if (!session->m_peer_window_flag) {
                    session->m_peer_window_flag = 1;
                    TraceAt(3, session,
                            "Spoof Session(%d): Remote Not Ready m_rmt_Va:%u rmt_max_window:%u  "
                            "seqno:%u datalen:%u\n",
                            static_cast<int>(session->m_tx_cid), session->m_rmt_Va,
                            session->m_client_retx_buffer_size, seq, effective);
                }
                session->m_not_on_queue_reason = "remote peer window full";
                break;
            }
        }
        session->m_peer_window_flag = 0;
        session->m_oos.Remove(buffer);
        const uint32_t length = QueuedLength(buffer);
        m_buffered_bytes = m_buffered_bytes > length ? m_buffered_bytes - length : 0;
        session->m_in_order_bytes =
            session->m_in_order_bytes > length ? session->m_in_order_bytes - length : 0;
        MirrorOos();
        const uint32_t saved_ack = LoadBe32(tcp + 8);
        const uint16_t saved_total = LoadBe16(ip + 2);
        const uint8_t saved_flags = tcp[13];
        const uint32_t saved_represented = buffer->m_spoof_word;
        StoreBe16(tcp + 16, static_cast<uint16_t>(session->m_tx_cid));
        bool with_ack = false;
        if (!session->m_no_ack) {
            if (!(flags & kTcpSyn)) {
                tcp[13] |= kTcpAck;
                StoreBe32(tcp + 8, session->m_Va - session->m_rmt_seq_offset);
                with_ack = true;
            }
        } else {
            tcp[13] &= static_cast<uint8_t>(~kTcpAck);
        }
        buffer->m_service_level = session->m_service_level;
        buffer->m_vlan_id = static_cast<uint16_t>(session->m_vlan);
        const uint8_t saved_first = ip[0];
        if (saved_represented != 0) {
            ip[0] = kSpoofCompressedMark;
            Ipv4SetHeaderChecksum(ip);
        }
        if (!TryPushRemote(buffer)) {
            if (ip[0] != saved_first) {
                ip[0] = saved_first;
                Ipv4SetHeaderChecksum(ip);
            }
            StoreBe16(ip + 2, saved_total);
            StoreBe32(tcp + 8, saved_ack);
            tcp[13] = saved_flags;
            buffer->m_spoof_word = saved_represented;
            m_counters.IncInt(LLRejectedPushRemote);
            TraceAt(4, session, "Spoof Session: LL rejected TryPushRemote\n");
            session->m_oos.PushFront(buffer);
            m_buffered_bytes += length;
            session->m_in_order_bytes += length;
            MirrorOos();
            result = 0;
            break;
        }
        TraceAt(5, session, "Send packet (seq %u,data %u)\n", seq, payload);
        if (rate_on && !session->m_rate.AddSent(now, effective))
            TraceAt(1, session, "RATE CONTROL fatal error: add failed!\n");
        MssgBuf* next = session->m_oos.First();
        if (next == nullptr) {
            session->m_oos_Nr = session->Nr();
        } else {
            uint8_t* next_ip = next->Data() + IpOffset(next);
            const uint32_t next_seq = LoadBe32(next_ip + (next_ip[0] & 0x0Fu) * 4u + 4);
            session->m_oos_Nr = next_seq - session->Nr() < oos_size ? session->Nr() : next_seq;
        }
        if (payload > 0) ScheduleFakeAck(now, session);
        if (flags & kTcpFin) {
            ScheduleFakeAck(now, session);
            if (!(session->m_fins & SpoofSession::kFinLocalToRemote)) {
                session->m_local_fin_seq = session->Nr();
                TraceAt(2, session, "SPOOF FIN: tx FIN from local to remote (%u)\n",
                        session->m_local_fin_seq);
                TraceLine(2, session);
                AddFins(now, session, SpoofSession::kFinLocalToRemote);
            }
        }
        if (with_ack && !(session->m_fins & SpoofSession::kFinAckLocalToRemote) &&
            (session->m_fins & SpoofSession::kFinRemoteToLocal)) {
            if (saved_ack == session->m_remote_fin_seq) {
                TraceAt(2, session, "SPOOF FIN: tx FIN ack from local to remote (%u)\n", saved_ack);
                TraceLine(2, session);
                AddFins(now, session, SpoofSession::kFinAckLocalToRemote);
            } else {
                TraceAt(4, session,
                        "SPOOF TxAcktoRmt: Hoping for finack(%u), got(%u)\n    m_Va=%u, "
                        "m_rmt_seq_offset=%u\n ",
                        session->m_remote_fin_seq, saved_ack, session->m_Va,
                        session->m_rmt_seq_offset);
            }
        }
        result = 1;
        break;
    }
    UpdateDemand(session);
    return result;
}

void SpoofMgr::CheckIfNeedSendRemote(uint32_t now, SpoofSession* session) {
    if (session->IsRegistered()) return;
    TraceAt(6, session, "CheckIfNeedSendRemote: ");
    if (session->m_oos_Nr != session->Nr() || session->m_fwd_ack_due) {
        TraceAt(6, session, "Need\n");
        KickSession(now, session);
    } else {
        TraceAt(6, session, "Dont Need\n");
    }
}

void SpoofMgr::SetFwdAckTimer(uint32_t now, SpoofSession* session, MssgBuf* buffer, uint8_t* tcp) {
    const uint32_t ackno = LoadBe32(tcp + 8);
    if (!(session->m_fwd_ack_timer.IsActive() &&
          session->m_fwd_ack_timer.m_kind == SpoofTimer::kFwdAck)) {
        session->m_fwd_ack_timer.Start(SpoofTimer::kFwdAck, now,
                                       static_cast<uint32_t>(Option(kFwdAckMsTimeout)));
        session->m_fwd_ack_due = 0;
        if (session->m_pending_fwd_ack == nullptr) session->m_fwd_ack_held_at = now;
    }
    if (Option(kCompressAcks) == 0 || !session->m_full_fwd_ack_sent) {
        if (session->m_pending_fwd_ack != nullptr)
            MssgBuf::Release(session->m_pending_fwd_ack, "SpoofMgr::SetFwdAckTimer");
        StoreBe16(tcp + 16, static_cast<uint16_t>(session->m_tx_cid));
        session->m_pending_fwd_ack = buffer;
        ForwardAckIfPeerWaits(now, session, ackno);
        return;
    }
    MssgBuf* held = session->m_pending_fwd_ack;
    // A plain segment still held is replaced by the record.
    if (held != nullptr && held->m_length > IpOffset(held) &&
        held->Data()[IpOffset(held)] != kSpoofDegenerateAckMark) {
        MssgBuf::Release(held, "SpoofMgr::SetFwdAckTimer");
        held = nullptr;
        session->m_pending_fwd_ack = nullptr;
    }
    if (held == nullptr) {
        held = MssgBuf::Allocate("SpoofSetFwdAckTimer", MssgBuf::kNormalHeadroom);
        if (held != nullptr) {
            held->m_flags &= ~kSpoofFlagPassThru;
            held->m_flags |= kSpoofFlagAccelerate;
            held->m_service_level = session->m_service_level;
            held->m_vlan_id = static_cast<uint16_t>(session->m_vlan);
            held->m_mux_key = session->m_virtual_remote;
            held->m_packet_id = m_packet_tag;
            if (m_mode == 1) {
                held->m_flags |= kSpoofFlagFrame;
                held->m_vlan_word = session->m_to_remote_link.m_vlan;
            }
            const uint8_t zero[kSpoofDegenerateAckLength] = {};
            if (!held->Append(PrefixLength(), session->m_to_remote_link.m_header) ||
                !held->Append(kSpoofDegenerateAckLength, zero)) {
                MssgBuf::Release(held, "SpoofSetFwdAckTimer");
                held = nullptr;
            }
            session->m_pending_fwd_ack = held;
        }
    }
    if (held != nullptr) {
        uint8_t* record = held->Data() + PrefixLength();
        record[0] = kSpoofDegenerateAckMark;
        record[1] = LoadBe32(tcp + 4) + 1 == session->Nr() ? 1 : 4;
        StoreBe16(record + 2, static_cast<uint16_t>(session->m_tx_cid));
        StoreBe32(record + 4, LoadBe32(tcp + 8));
        StoreBe16(record + 8, AdvertisedWindow(session, Option(kThrottleEnabled) == 1, true));
    }
    MssgBuf::Release(buffer, "SpoofMgr::SetFwdAckTimer");
    ForwardAckIfPeerWaits(now, session, ackno);
}

void SpoofMgr::ForwardAckIfPeerWaits(uint32_t now, SpoofSession* session, uint32_t ackno) {
    // The peer sends no further than its allowance beyond the last forward
    // acknowledgement, and that allowance, not the satellite, is what limits
    // a long round trip: holding an acknowledgement that frees a few
    // segments' worth of it (a thirty-second, 6250 bytes by default) only
    // leaves the satellite idle while the peer waits for it.
    if (!session->m_full_fwd_ack_sent || session->m_pending_fwd_ack == nullptr) return;
    const uint32_t freed = ackno - session->m_fwd_acked;
    const uint32_t enough = m_options.GetUInt(kPeerRetxBufferSize) / 32;
    if (freed < enough || freed > 0x7FFFFFFFu) return;
    session->m_fwd_ack_timer.Stop();
    session->m_fwd_ack_due = 1;
    KickSession(now, session);
}

bool SpoofMgr::SendFwdAck(uint32_t now, SpoofSession* session) {
    MssgBuf* held = session->m_pending_fwd_ack;
    if (held == nullptr) {
        TraceAt(0, session, "Spoof Error: Send forward ack- no message to send!\n");
        return true;
    }
    // The form is read from the bytes, so a change of options between
    // holding and sending cannot misread them.
    uint8_t* ip = held->Data() + IpOffset(held);
    uint32_t ackno = 0;
    if (ip[0] == kSpoofDegenerateAckMark)
        ackno = LoadBe32(ip + 4);
    else
        ackno = LoadBe32(ip + (ip[0] & 0x0Fu) * 4u + 8);
    const bool answers_fin = !(session->m_fins & SpoofSession::kFinAckLocalToRemote) &&
                             (session->m_fins & SpoofSession::kFinRemoteToLocal) &&
                             ackno + session->m_rmt_seq_offset == session->m_remote_fin_seq;
    held->m_service_level = session->m_service_level;
    held->m_vlan_id = static_cast<uint16_t>(session->m_vlan);
    if (!TryPushRemote(held)) return false;
    session->m_pending_fwd_ack = nullptr;
    session->m_fwd_acked = ackno;
    ++m_probes.m_fwd_acks;
    m_probes.m_fwd_ack_held_ms += now - session->m_fwd_ack_held_at;
    TraceAt(5, session, "Send forward ack (ackno %u)\n", ackno);
    session->m_full_fwd_ack_sent = 1;
    session->m_fwd_ack_due = 0;
    if (answers_fin) {
        TraceAt(2, session, "SPOOF FIN: tx FIN ack from local to remote (%u)\n", ackno);
        TraceLine(2, session);
        AddFins(GetTickMs(), session, SpoofSession::kFinAckLocalToRemote);
    }
    return true;
}

void SpoofMgr::SendRemoteRst(SpoofSession* session) {
    MssgBuf* buffer = MssgBuf::Allocate("SpoofMgr::SendRemoteRst", MssgBuf::kNormalHeadroom);
    if (buffer == nullptr) return;
    if (m_mode == 1) {
        buffer->m_flags |= kSpoofFlagFrame;
        buffer->m_vlan_word = session->m_to_remote_link.m_vlan;
    }
    uint8_t* tcp = session->ToRemoteTcp();
    StoreBe16(tcp + 14, 10101);
    tcp[13] = kTcpRstAck;
    StoreBe32(tcp + 4, session->m_oos_Nr);
    StoreBe32(tcp + 8, session->m_Va - session->m_rmt_seq_offset);
    TcpSetChecksum(session->ToRemoteIp());
    if (!BuildResetSegment(session->m_to_remote_link, session->ToRemoteIp(),
                           session->m_reset_cause.c_str(), session->m_reset_cause.Length(),
                           buffer)) {
        MssgBuf::Release(buffer, "SpoofMgr::SendRemoteRst");
        return;
    }
    StoreBe16(buffer->Data() + PrefixLength() + 36, static_cast<uint16_t>(session->m_tx_cid));
    buffer->m_service_level = session->m_service_level;
    buffer->m_vlan_id = static_cast<uint16_t>(session->m_vlan);
    // Never marked pass-through, on level 0 neither: the peer's spoofer passes
    // a marked segment up as it came, CID in its checksum field, which the
    // far host drops; the reset would never end the peer's session nor its
    // host's connection.
    buffer->m_flags &= ~kSpoofFlagPassThru;
    buffer->m_flags |= kSpoofFlagAccelerate;
    buffer->m_packet_id = m_packet_tag;
    if (!TryPushRemote(buffer)) {
        MssgBuf::Release(buffer, "SpoofMgr::SendRemoteRst");
        return;
    }
    session->m_rst_to_remote = 0;
}

}  // namespace Morvane
