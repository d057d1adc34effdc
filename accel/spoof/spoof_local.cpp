#include <cstring>

#include "accel/spoof/spoof_mgr.h"
#include "crypto/random.h"
#include "foundation/core/byte_order.h"
#include "foundation/net/checksum.h"

namespace Morvane {

namespace {

constexpr uint8_t kTcpFin = 0x01;
constexpr uint8_t kTcpSyn = 0x02;
constexpr uint8_t kTcpRst = 0x04;
constexpr uint8_t kTcpAck = 0x10;
// The largest window shift a host may ask for; a larger one is taken as it.
constexpr uint8_t kMaxWindowShift = 14;

// x in [low, high) on the sequence circle.
bool InSeq(uint32_t x, uint32_t low, uint32_t high) { return x - low < high - low; }

struct Held {
    uint8_t* ip;
    uint8_t* tcp;
    uint32_t seq;
    uint32_t payload;
    uint8_t flags;
    uint32_t End() const {
        return seq + payload + ((flags & kTcpSyn) ? 1u : 0u) + ((flags & kTcpFin) ? 1u : 0u);
    }
};

Held Look(uint8_t* ip) {
    uint8_t* tcp = ip + (ip[0] & 0x0Fu) * 4u;
    const int32_t payload = static_cast<int32_t>(LoadBe16(ip + 2)) -
                            static_cast<int32_t>((ip[0] & 0x0Fu) * 4u + (tcp[12] >> 4) * 4u);
    return {ip, tcp, LoadBe32(tcp + 4), payload > 0 ? static_cast<uint32_t>(payload) : 0u, tcp[13]};
}

// Cuts the first bytes of the payload in place: the rest moves forward and
// the headers follow.
void TrimFront(MssgBuf* buffer, Held& segment, uint32_t cut) {
    uint8_t* data = segment.tcp + (segment.tcp[12] >> 4) * 4u;
    uint8_t* end = buffer->Data() + buffer->m_length;
    memmove(data, data + cut, static_cast<size_t>(end - data) - cut);
    buffer->m_length -= cut;
    StoreBe16(segment.ip + 2, static_cast<uint16_t>(LoadBe16(segment.ip + 2) - cut));
    segment.seq += cut;
    segment.payload -= cut;
    StoreBe32(segment.tcp + 4, segment.seq);
    Ipv4SetHeaderChecksum(segment.ip);
}

}  // namespace

bool SpoofMgr::AcceleratedIsn(uint32_t* isn) {
    if (m_isn_fixed) {
        *isn = m_fixed_isn;
        return true;
    }
    return RandomBytes(isn, sizeof *isn);
}

void SpoofMgr::FixAcceleratedIsn(bool fixed, uint32_t value) {
    m_isn_fixed = fixed;
    m_fixed_isn = value;
}

bool SpoofMgr::IsAllowedTcpOption(int kind) const {
    return RangeListContains(m_allowed_tcp_options, kind);
}

// The option area comes from a LAN host: nothing in it is trusted. Whatever
// cannot be walked safely (a length below 2, an option running past the
// area, an MSS without its four bytes) turns the rest of the area into NOPs,
// so the walk always ends and never reads or writes outside the header.
int SpoofMgr::FilterTcpOptions(uint8_t* tcp, uint16_t mss_limit, uint16_t* mss, uint8_t* shift) {
    const uint32_t end = (tcp[12] >> 4) * 4u;
    int seen = 0;
    uint32_t at = 20;
    while (at < end) {
        const uint8_t kind = tcp[at];
        const uint32_t left = end - at;
        if (kind == 0 || kind == 1) {
            ++at;
            continue;
        }
        if (kind == 2 && left >= 4) {
            tcp[at + 1] = 4;
            if (mss != nullptr) {
                uint16_t value = LoadBe16(tcp + at + 2);
                seen |= 1;
                if (value > mss_limit) {
                    value = mss_limit;
                    StoreBe16(tcp + at + 2, value);
                }
                *mss = value;
            }
            at += 4;
            continue;
        }
        if (kind == 3 && shift != nullptr && left >= 3) {
            seen |= 2;
            *shift = tcp[at + 2];
        }
        const uint32_t length = left >= 2 ? tcp[at + 1] : 0;
        const bool walkable = length >= 2 && length <= left;
        if (kind != 2 && walkable && IsAllowedTcpOption(kind)) {
            at += length;
            continue;
        }
        const uint32_t blank = walkable ? length : left;
        memset(tcp + at, 1, blank);
        at += blank;
    }
    return seen;
}

int SpoofMgr::BufferInOrder(uint32_t now, SpoofSession* session, MssgBuf* buffer, uint8_t* ip,
                            uint8_t* tcp, uint32_t payload) {
    buffer->m_spoof_word = 0;
    Held segment{ip, tcp, LoadBe32(tcp + 4), payload, tcp[13]};
    if (segment.flags & kTcpFin) session->m_idle = 0;
    const uint32_t limit = m_options.GetUInt(kCfgOosBufferSize) >= 65536 && session->m_wscale_ok
                               ? m_options.GetUInt(kCfgOosBufferSize)
                               : m_options.GetUInt(kOosBufferSize);
    const uint32_t max = session->m_oos_Nr + limit + 1;
    const uint32_t nr = session->Nr();
    const uint32_t s = segment.seq;

    if (!InSeq(segment.End(), nr + 1, max)) {
        if (payload == 1 && !(segment.flags & (kTcpSyn | kTcpFin)) && s + 1 == nr &&
            session->m_retx_queue.IsEmpty() && session->m_rmt_Va == s + 1) {
            TraceAt(3, session, "SpoofMgr::BufferInOrder: Type 3 Keepalive Rx'd from localside\n");
            SetFadeTimer(now, session);
            m_counters.IncInt(FwdKeepaliveToRemote);
            buffer->m_length -= 1;
            StoreBe16(ip + 2, static_cast<uint16_t>(LoadBe16(ip + 2) - 1));
            StoreBe32(tcp + 8, session->m_Va - session->m_rmt_seq_offset);
            StoreBe16(tcp + 14, AdvertisedWindow(session, Option(kThrottleEnabled) == 1, true));
            tcp[13] |= kTcpAck;
            Ipv4SetHeaderChecksum(ip);
            SetFwdAckTimer(now, session, buffer, tcp);
            return -1;
        }
        ScheduleFakeAck(now, session);
        m_counters.IncInt(RXLocalOutOfWindow);
        TraceAt(3, session, "SPOOF WARNING: Session ID: %u\n", session->m_tx_cid);
        TraceAt(3, session,
                "SPOOF WARNING: dropping local packet: %u + %u (oosNr:%u, Nr:%u, Max:%u)\n", s,
                payload, session->m_oos_Nr, nr, max);
        return 0;
    }

    if (!InSeq(s, nr, max)) {
        const uint32_t cut = nr - s;
        if (cut > segment.payload) {
            ScheduleFakeAck(now, session);
            TraceAt(2, session,
                    "Spoof Session local recv'd: %u Cant truncate begin (should never happen)\n",
                    s);
            m_counters.IncInt(RXLocalOutOfWindow);
            return 0;
        }
        TrimFront(buffer, segment, cut);
    }

    // Held segments run from the lowest sequence up: find the highest one
    // at or below the new segment and the lowest one above it.
    MssgBuf* below = nullptr;
    MssgBuf* above = nullptr;
    // The common case, data in order, lands above the highest held segment:
    // no walk is needed for it.
    MssgBuf* highest = session->m_oos.Last();
    if (highest != nullptr) {
        const uint32_t top = Look(highest->Data() + IpOffset(highest)).seq;
        if (top != segment.seq && InSeq(segment.seq, top, max)) below = highest;
    }
    for (MssgBuf* q = below != nullptr ? nullptr : session->m_oos.First(); q != nullptr;
         q = session->m_oos.Next(q)) {
        const Held held = Look(q->Data() + IpOffset(q));
        if (held.seq == segment.seq) {
            TraceAt(3, session, "Spoof Session local recv'd: %u Duplicate\n", segment.seq);
            m_counters.IncInt(RXLocalDuplicate);
            return 0;
        }
        if (!InSeq(segment.seq, held.seq, max)) {
            above = q;
            break;
        }
        below = q;
    }
    if (below != nullptr) {
        const Held held = Look(below->Data() + IpOffset(below));
        const uint32_t end = held.End();
        // Any held segment reaching past the new one's start overlaps it, one
        // that covers it whole included: that brings nothing new.
        if (InSeq(end, segment.seq + 1, max)) {
            if (above != nullptr) {
                const Held next = Look(above->Data() + IpOffset(above));
                if (InSeq(end, next.seq, max)) {
                    TraceAt(3, session, "Spoof Session local recv'd: %u Would Overlap\n",
                            segment.seq);
                    m_counters.IncInt(RXLocalDuplicate);
                    return 0;
                }
            }
            const uint32_t covered = end - segment.seq;
            if (covered > segment.payload ||
                (covered == segment.payload && !(segment.flags & kTcpFin))) {
                TraceAt(3, session, "Spoof Session local recv'd: %u Overlapped\n", segment.seq);
                m_counters.IncInt(RXLocalDuplicate);
                return 0;
            }
            TrimFront(buffer, segment, end - segment.seq);
        }
    }

    if (session->m_retx_timer.IsActive() && session->m_retx_timer.m_kind == SpoofTimer::kKeepalive)
        session->m_retx_timer.Stop();
    if (below != nullptr)
        session->m_oos.InsertAfter(buffer, below);
    else
        session->m_oos.PushFront(buffer);
    m_buffered_bytes += QueuedLength(buffer);
    if (m_buffered_bytes > m_probes.m_oos_high_bytes) m_probes.m_oos_high_bytes = m_buffered_bytes;
    MirrorOos();

    for (MssgBuf* q = buffer; q != nullptr;) {
        MssgBuf* next = session->m_oos.Next(q);
        const Held held = Look(q->Data() + IpOffset(q));
        if (held.seq == session->Nr()) {
            session->m_in_order_bytes += QueuedLength(q);
            uint32_t advance = held.payload;
            if (held.flags & kTcpFin) {
                ++advance;
                session->m_local_fin_taken = 1;
            }
            if (held.flags & kTcpSyn) ++advance;
            session->SetNr(session->Nr() + advance);
            m_counters.IncInt(NumTCPMsgs);
            m_counters.IncInt(NumTCPBytes, static_cast<int32_t>(held.payload));
        } else if (InSeq(held.seq, session->Nr(), max)) {
            break;
        } else {
            TraceAt(4, session, "Spoof Session: Out of window pkt in m_oos %u Nr:%u, oosNr:%u\n",
                    held.seq, session->Nr(), session->m_oos_Nr);
            m_counters.IncInt(OutOfWindowInOOS);
            ScheduleFakeAck(now, session);
            session->m_oos.Remove(q);
            const uint32_t length = QueuedLength(q);
            m_buffered_bytes = m_buffered_bytes > length ? m_buffered_bytes - length : 0;
            MirrorOos();
            MssgBuf::Release(q, "spoof");
        }
        q = next;
    }

    UpdateDemand(session);
    if (IsCompressionOn()) {
        // The new segment may have left the queue as out of window.
        const bool queued = buffer->m_queue == &session->m_oos;
        OosCompress(now, session, queued ? buffer : nullptr,
                    queued ? Look(buffer->Data() + IpOffset(buffer)).tcp : nullptr);
    }
    return 1;
}

// ---- the local client's segments

bool SpoofMgr::ProcessLocalPacket(uint32_t now, SpoofSession* session, MssgBuf* buffer, uint8_t* ip,
                                  uint8_t* tcp) {
    if (session->m_rst_needed || session->m_fins == SpoofSession::kAllFins) return false;
    const uint32_t payload = LoadBe16(ip + 2) - (ip[0] & 0x0Fu) * 4u - (tcp[12] >> 4) * 4u;
    const uint16_t raw_window = LoadBe16(tcp + 14);
    uint32_t window = raw_window;
    if (session->m_wscale_ok) {
        window <<= session->m_snd_wscale;
        if (window > 0xFFFF) window = 0xFFFF;
    }
    TraceAt(6, session, "Spoof::LocalClient window size = %d\n", raw_window);
    TraceAt(6, session,
            "Spoof::LocalClient window size = %u snd_wind_shift = %u wsopt_negotiated = %u\n",
            window, session->m_snd_wscale, session->m_wscale_ok);
    session->m_client_window = static_cast<uint16_t>(window);
    m_counters.SetInt(ClientWindow, static_cast<int32_t>(window));
    if (ip[1] != session->ToLocalIp()[1]) {
        session->ToLocalIp()[1] = ip[1];
        session->ToRemoteIp()[1] = ip[1];
        Ipv4SetHeaderChecksum(session->ToLocalIp());
        Ipv4SetHeaderChecksum(session->ToRemoteIp());
    }
    if (session->m_chop_mode && session->m_detect_mss <= session->m_client_window) {
        session->m_chop_mode = 0;
        m_counters.IncInt(ChopModeEnded);
        TraceAt(2, session, "Spoof: chop mode ended\n");
    }
    buffer->m_packet_id = session->m_tx_cid;
    const uint32_t level = buffer->m_service_level;
    if (level != session->m_service_level) {
        if (session->m_service_level == 0) {
            SetServiceLevel(session, level, buffer->m_mux_key);
        } else {
            m_counters.IncInt(NumSlChangeCount);
            TraceAt(2, session, "Service Level Change: Prev: (%u) New: (%u) Session ID(%u)\n",
                    session->m_service_level, level, session->m_tx_cid);
            bool busy = false;
            if (m_sl_change_check)
                m_sl_change_check.invoke(static_cast<int>(session->m_tx_cid),
                                         session->m_service_level, busy);
            if (busy) {
                TraceAt(2, session,
                        "Packets in the old SL is not yet cleared, dropping the packet\n");
                return false;
            }
            SetServiceLevel(session, level % kServiceLevelQueues, buffer->m_mux_key);
        }
    }
    session->m_virtual_remote = buffer->m_mux_key;

    const uint8_t flags = tcp[13];
    if (flags & kTcpRst) return LocalReset(now, session, buffer, tcp);
    if (session->m_con_up_local) {
        if (flags & kTcpSyn) {
            TraceAt(4, session, "Spoof:Connection Up local dropping SYN\n");
            session->m_fake_ack_timer.Stop();
            SendLocalAck(session, false);
            session->m_fake_ack_count = 0;
            return false;
        }
        if (flags & kTcpAck) {
            const uint32_t ack = LoadBe32(tcp + 8);
            const bool empty = payload == 0 && !(flags & kTcpFin);
            const bool quiet =
                session->m_retx_queue.IsEmpty() && session->m_rmt_Va == session->Nr();
            if (InSeq(ack, session->m_Va, session->Ns() + 1)) {
                bool redundant = false;
                if (ack == session->m_Va) {
                    if (session->m_dup_acks < 3) {
                        ++session->m_dup_acks;
                    } else if (session->m_dup_acks == 3) {
                        session->m_dup_acks = 4;
                        const uint32_t cwnd = session->m_cwnd;
                        const uint32_t mss = session->m_detect_mss;
                        session->m_cwnd = static_cast<uint16_t>(mss);
                        const uint32_t resent = m_resent;
                        Retransmit(now, session, session->m_retx_queue.First(), false);
                        m_probes.m_resent_fast += m_resent - resent;
                        if (session->m_rst_needed) return false;
                        const uint32_t half = cwnd / 2 > 2 * mss ? cwnd / 2 : 2 * mss;
                        session->m_ssthresh = static_cast<uint16_t>(half > 0xFFFF ? 0xFFFF : half);
                        session->m_cwnd = static_cast<uint16_t>(cwnd > 2 * mss ? cwnd - mss : mss);
                        TraceAt(4, session, "Dropped Congestion window to %u\n", session->m_cwnd);
                        m_counters.SetInt(ClientCongestionWindow, session->m_cwnd);
                    }
                    session->m_retx_count = session->m_client_window == 0 ? 2 : 0;
                    if (quiet) {
                        SetFadeTimer(now, session);
                        if (empty) {
                            TraceAt(4, session,
                                    "SPOOF: duplicate ack while idle, acts as keepalive to "
                                    "remote (%u)\n",
                                    ack);
                            m_counters.IncInt(FwdKeepaliveToRemote);
                        }
                    } else {
                        redundant = empty;
                    }
                } else {
                    LocalAckProgress(session, ack);
                }
                AdjustClientRetxBuffer(session);
                PurgeRetx(session);
                FlushRetx(now, session);
                if (session->m_rst_needed) return false;
                if (redundant) {
                    TraceAt(4, session, "SPOOF: dropping redundant ack or KA from local\n");
                    MssgBuf::Release(buffer, "Drop redundant keepalive");
                    return true;
                }
                if (empty) {
                    if (session->m_no_ack) {
                        MssgBuf::Release(buffer, "Drop naked ack need seq offset");
                        return true;
                    }
                    SetIdleTimer(now, session);
                    StoreBe32(tcp + 8, session->m_Va - session->m_rmt_seq_offset);
                    SetFwdAckTimer(now, session, buffer, tcp);
                    return true;
                }
            } else {
                TraceAt(2, session,
                        "SPOOF WARNING: rx'd local ack out of window ! ack=%u\n  "
                        "m_Va=%u,get_Ns()=%u,get_Ns()-m_Va+1=%u\n",
                        ack, session->m_Va, session->Ns(), session->Ns() - session->m_Va + 1);
                m_counters.IncInt(RxBadAckFromlocal);
                if (empty) {
                    if (!quiet) return false;
                    SetFadeTimer(now, session);
                    m_counters.IncInt(FwdKeepaliveToRemote);
                    StoreBe32(tcp + 8, session->m_Va - session->m_rmt_seq_offset);
                    StoreBe16(tcp + 14,
                              AdvertisedWindow(session, Option(kThrottleEnabled) == 1, true));
                    SetFwdAckTimer(now, session, buffer, tcp);
                    return true;
                }
                // The data still counts; the acknowledgement it carries does not.
                tcp[13] &= static_cast<uint8_t>(~kTcpAck);
            }
        }
        return LocalData(now, session, buffer, ip, tcp, payload);
    }
    if (flags & kTcpSyn) return LocalSyn(now, session, buffer, ip, tcp, payload);

    const uint32_t ack = LoadBe32(tcp + 8);
    if ((flags & kTcpAck) && !(flags & kTcpFin) && session->m_local_syn_seen) {
        if (ack == session->Ns()) {
            session->m_con_up_local = 1;
            session->m_Va = ack;
            session->m_retx_count = 0;
            if (session->m_retx_timer.IsActive() &&
                session->m_retx_timer.m_kind == SpoofTimer::kKeepalive)
                session->m_retx_timer.Stop();
            PurgeRetx(session);
            FlushRetx(now, session);
            if (session->m_rst_needed) return false;
            SetFadeTimer(now, session);
            if (payload == 0) {
                MssgBuf::Release(buffer, "SpoofHandShakeComplete");
                return true;
            }
            return LocalData(now, session, buffer, ip, tcp, payload);
        }
        TraceAt(1, session, "Spoof: Ack (%u) of SynAck does not match\n Expected %u\n", ack,
                session->Ns());
        KillSession(
            now, session, "SynAck does not match",
            MakeResetCause(Option(kErrorReportMethod), kCauseSynAckMismatch,
                           "(%d) Ack = %u, Expected %u", kPlaceSynAckMismatch, ack, session->Ns()));
        return false;
    }
    if (ack == session->Ns()) {
        TraceAt(5, session, "Spoof ignoring unexpected packet during session setup\n");
        return false;
    }
    TraceAt(1, session, "Spoof Destroying session for unexpected packet during session setup\n");
    KillSession(now, session, "unexpected packet",
                MakeResetCause(Option(kErrorReportMethod), kCauseUnexpectedPacket,
                               "(%d) tcph->ack = %u, sess->Ns= %u", kPlaceUnexpectedPacket, ack,
                               session->Ns()));
    return false;
}

void SpoofMgr::LocalAckProgress(SpoofSession* session, uint32_t ack) {
    session->m_dup_acks = 0;
    const uint32_t acked = ack - session->m_Va;
    const uint32_t old = session->m_cwnd;
    const uint32_t mss = session->m_detect_mss;
    uint32_t cwnd = old;
    if (cwnd < session->m_ssthresh) {
        cwnd += acked;
    } else {
        switch (Option(kCongestionWindowAlgo)) {
            case 1: {
                const uint32_t step = cwnd > 0 ? mss * mss / cwnd : 1;
                cwnd += step > 1 ? step : 1;
                break;
            }
            case 2:
                cwnd += mss;
                break;
            default:
                cwnd += acked / 8;
                break;
        }
    }
    TraceAt(4, session, "new win = %u, threh = %u, new win = %u\n", old, session->m_ssthresh, cwnd);
    const uint32_t cap = m_options.GetUInt(kOosBufferSize);
    if (cwnd >= cap) cwnd = cap & 0xFFFFu;
    session->m_cwnd = static_cast<uint16_t>(cwnd > 0xFFFF ? 0xFFFF : cwnd);
    m_counters.SetInt(ClientCongestionWindow, session->m_cwnd);
    TraceAt(4, session, "Increased Congestion window to %u(va = %u, ack = %u)\n", session->m_cwnd,
            session->m_Va, ack);
    session->m_Va = ack;
    const uint32_t count = session->m_retx_count;
    session->m_retx_count = 0;
    if (session->m_retx_timer.IsActive()) {
        if (session->m_retx_timer.m_kind == SpoofTimer::kKeepalive) {
            session->m_retx_timer.Stop();
        } else if (session->m_retx_timer.m_kind == SpoofTimer::kRetx) {
            // New data acknowledged: the timer starts again from now (the
            // flush that follows arms it while data is outstanding). Left
            // running from the first send it would fire in a healthy
            // transfer and send again what is still on its way.
            session->m_retx_timer.Stop();
            if (count >= m_options.GetUInt(kStopRetxTimer)) m_counters.IncInt(NumStopRetx);
        }
    }
}

bool SpoofMgr::LocalData(uint32_t now, SpoofSession* session, MssgBuf* buffer, uint8_t* ip,
                         uint8_t* tcp, uint32_t payload) {
    const int taken = BufferInOrder(now, session, buffer, ip, tcp, payload);
    KickSession(now, session);
    if (taken == 0) return false;
    if (!session->m_rst_needed && session->m_fins != SpoofSession::kAllFins)
        SetIdleTimer(now, session);
    if (taken > 0) ClearFwdAckTimer(session);
    return true;
}

bool SpoofMgr::LocalReset(uint32_t now, SpoofSession* session, MssgBuf* buffer, uint8_t* tcp) {
    const uint32_t seq = LoadBe32(tcp + 4);
    const uint32_t swallow = m_options.GetUInt(kSwallowLocalResetOnIdleCount);
    if (swallow != 0 && session->m_con_up_local && session->m_con_up_remote &&
        session->m_retx_queue.IsEmpty() && session->m_idle) {
        TraceAt(2, session, "Swallow reset: oosNr=%u, Nr=%u, Va=%u\n", session->m_oos_Nr,
                session->Nr(), session->m_Va);
        if (session->m_swallowed_resets < swallow) {
            m_counters.IncInt(NumResetSwallow);
            ++session->m_swallowed_resets;
            MssgBuf::Release(buffer, "SpoofSwallowReset");
            return true;
        }
    }
    if (session->m_con_up_local && seq != session->Nr()) {
        const uint32_t size = m_options.GetUInt(kCfgOosBufferSize) >= 65536 && session->m_wscale_ok
                                  ? m_options.GetUInt(kCfgOosBufferSize)
                                  : m_options.GetUInt(kOosBufferSize);
        const uint32_t limit = session->m_oos_Nr + size + 1;
        if (InSeq(seq, session->Nr(), limit)) {
            m_counters.IncInt(VerifyResetFromLocalClient);
            TraceAt(5, session, "Spoof Sending Ack to verify reset from local client\n");
            ScheduleFakeAck(now, session);
        } else {
            m_counters.IncInt(IgnoreResetFromLocalClient);
            TraceAt(5, session,
                    "spoof Ignoring reset from local client: con up and seq out of range\n");
        }
        return false;
    }
    m_counters.IncInt(ResetFromLocalClient);
    TraceAt(4, session, "spoof got reset from local client\n");
    session->m_oos_Nr = seq;
    session->SetNr(seq);
    session->m_Va = LoadBe32(tcp + 8);
    session->m_rmt_seq_offset = 0;
    KillSession(now, session, "Reset from local",
                MakeResetCause(Option(kErrorReportMethod), kCauseResetFromLocal, "(%d) seq = %u",
                               kPlaceLocalReset, seq));
    return false;
}

bool SpoofMgr::LocalSyn(uint32_t now, SpoofSession* session, MssgBuf* buffer, uint8_t* ip,
                        uint8_t* tcp, uint32_t payload) {
    if (session->m_local_syn_seen) {
        TraceAt(4, session, "Spoof: Session not up local dropping SYN\n");
        return false;
    }
    uint16_t mss = 0;
    uint8_t shift = 0;
    const int seen =
        FilterTcpOptions(tcp, static_cast<uint16_t>(Option(kDefaultMaxMss)), &mss, &shift);
    const uint8_t flags = tcp[13];
    if (m_options.GetUInt(kCfgOosBufferSize) >= 65536 && (seen & 2)) {
        session->m_wscale_ok = 1;
        session->m_snd_wscale = shift > kMaxWindowShift ? kMaxWindowShift : shift;
        TraceAt(4, session, "Soof: WSopt snd_wnd_shift = %u\n", session->m_snd_wscale);
        if (!(flags & kTcpAck)) {
            SetRcvWindowShift(session);
            TraceAt(4, session, "Soof: WSopt rcv_wnd_shift = %u\n", session->m_rcv_wscale);
        }
    } else {
        session->m_wscale_ok = 0;
    }
    TraceAt(4, session, "Spoof: WSOpt negotiated: %u\n", session->m_wscale_ok);
    if ((seen & 1) && mss < session->m_detect_mss) {
        session->m_detect_mss = mss == 0 ? 1 : mss;
        TraceAt(4, session, "Spoof: MSS: %u \n", session->m_detect_mss);
    }
    session->m_cwnd = session->m_detect_mss;
    TraceAt(4, session, "Set Congestion window to MSS: %u\n", session->m_cwnd);
    AdjustClientRetxBuffer(session);
    if (session->m_client_window != 0 && session->m_client_window < session->m_detect_mss) {
        session->m_chop_mode = 1;
        TraceAt(2, session, "Spoof: Session starting in chop mode: window:%u \n",
                session->m_client_window);
        m_counters.IncInt(ChopModeEntered);
    }
    const uint32_t seq = LoadBe32(tcp + 4);
    session->m_oos_Nr = seq;
    session->SetNr(seq);
    session->m_rmt_Va = seq + 1;
    session->m_compress_start = seq + 1;
    if (BufferInOrder(now, session, buffer, ip, tcp, payload) == 0) return false;
    session->m_local_syn_seen = 1;

    if (flags & kTcpAck) {
        const uint32_t ack = LoadBe32(tcp + 8);
        if (!session->m_remote_syn_seen) {
            session->m_rst_to_local = 1;
            session->m_rst_to_remote = 0;
            session->m_rst_needed = 1;
            session->m_reset_reason = "Got unexpected SYN ACK lcl";
            session->m_reset_cause =
                MakeResetCause(Option(kErrorReportMethod), kCauseUnexpectedLocalSynAck, "(%d)",
                               kPlaceLocalUnexpectedSynAck);
            SendLocalRst(session);
            TraceAt(2, session, "Got unexpected SYN ACK\n");
            SetFins(now, session, SpoofSession::kAllFins);
            m_counters.IncInt(UnexpectedSynAck);
            return true;
        }
        if (ack != session->Ns()) {
            const uint32_t expected = session->Ns();
            KillSession(
                now, session, "Got bad SYN ACK",
                MakeResetCause(Option(kErrorReportMethod), kCauseBadSynAck,
                               "(%d) Got %u but Expected %u", kPlaceLocalBadSynAck, ack, expected));
            m_counters.IncInt(BadSynAck);
            TraceAt(2, session, "Spoof: Got bad SYN ACK %u , expected %u\n", ack, expected);
            return true;
        }
        session->m_fake_ack_timer.Stop();
        SendLocalAck(session, false);
        session->m_fake_ack_count = 0;
        session->m_con_up_local = 1;
        session->m_Va = ack;
        session->m_retx_count = 0;
        if (session->m_retx_timer.IsActive() &&
            session->m_retx_timer.m_kind == SpoofTimer::kKeepalive)
            session->m_retx_timer.Stop();
        PurgeRetx(session);
        FlushRetx(now, session);
    } else if (Option(kAccelConnect) != 0 && !session->m_remote_syn_seen &&
               (RangeListContains(m_accel_ports, LoadBe16(tcp)) ||
                RangeListContains(m_accel_ports, LoadBe16(tcp + 2)))) {
        if (!AcceleratedConnect(now, session)) return true;
    }
    if (session->m_rst_needed) return true;
    KickSession(now, session);
    if (session->m_con_up_local && session->m_con_up_remote)
        SetIdleTimer(now, session);
    else
        SetSynIdleTimer(now, session);
    return true;
}

// The client's SYN is answered here at once; the far host's SYN-ACK later
// only fixes the offset between the two sequence spaces.
bool SpoofMgr::AcceleratedConnect(uint32_t now, SpoofSession* session) {
    session->m_accel_connect = 1;
    session->m_no_ack = 1;
    uint32_t isn = 0;
    MssgBuf* syn_ack = nullptr;
    bool sent = false;
    if (AcceleratedIsn(&isn)) {
        session->SetNs(isn);
        session->m_Va = isn;
        session->m_rmt_seq_offset = isn;
        syn_ack = MakeFakeSynAck(session);
    } else {
        m_last_failure_cause = "no random bytes for the initial sequence number";
    }
    if (syn_ack != nullptr) {
        uint8_t* ip = syn_ack->Data() + IpOffset(syn_ack);
        uint8_t* tcp = ip + 20;
        if (InsertTcpOption(1, session->m_accel_mss, syn_ack, ip, tcp))
            TraceAt(4, session, "Spoof: MSSOpt inserted in the fake SYN ACK: accel_mss = %u \n",
                    session->m_accel_mss);
        else
            TraceAt(4, session, "Spoof: Failed to insert MSSOpt in the fake SYN ACK.\n");
        if (session->m_wscale_ok) {
            if (InsertTcpOption(2, session->m_rcv_wscale, syn_ack, ip, tcp))
                TraceAt(4, session,
                        "Spoof: WSOpt inserted in the fake SYN ACK: rcv_wind_shift = %u \n",
                        session->m_rcv_wscale);
            else
                TraceAt(4, session, "Spoof: Failed to insert WSOpt in the fake SYN ACK.\n");
        }
        sent = RetxBuffer(now, session, syn_ack, ip, tcp);
    }
    if (sent) return true;
    session->m_rst_to_local = 1;
    session->m_rst_needed = 1;
    session->m_reset_reason = "Failed to RetxBuffer";
    session->m_reset_cause =
        MakeResetCause(Option(kErrorReportMethod), kCauseFakeSynAckFailed, "(%d) cause = %s",
                       kPlaceFakeSynAck, m_last_failure_cause.c_str());
    SendLocalRst(session);
    KickSession(now, session);
    if (syn_ack != nullptr) MssgBuf::Release(syn_ack, "FSA");
    // Nothing else would ever end a session that reset its client before
    // either side came up.
    SetFins(now, session, SpoofSession::kAllFins);
    return false;
}

}  // namespace Morvane
