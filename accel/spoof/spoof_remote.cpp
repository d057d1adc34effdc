// The remote peer's segments of a session: the handshake toward the far
// host, the translation into the local client's sequence space and the
// peer's acknowledgements of the client's data.
#include "accel/spoof/spoof_mgr.h"
#include "foundation/core/byte_order.h"
#include "foundation/net/checksum.h"

namespace Morvane {

namespace {

constexpr uint8_t kTcpFin = 0x01;
constexpr uint8_t kTcpSyn = 0x02;
constexpr uint8_t kTcpRst = 0x04;
constexpr uint8_t kTcpAck = 0x10;

bool InSeq(uint32_t x, uint32_t low, uint32_t high) { return x - low < high - low; }

}  // namespace

void SpoofMgr::CheckRemoteFinAck(uint32_t now, SpoofSession* session, uint32_t ack) {
    if ((session->m_fins & SpoofSession::kFinLocalToRemote) &&
        !(session->m_fins & SpoofSession::kRxRemoteFinAck) && ack == session->m_local_fin_seq) {
        AddFins(now, session, SpoofSession::kRxRemoteFinAck);
        TraceAt(2, session, "SPOOF FIN: rx FIN ack from remote (%u)\n", ack);
        TraceLine(2, session);
    }
}

void SpoofMgr::YieldCompressionIfIdle(SpoofSession* session) {
    if (session->m_rmt_Va != session->Nr()) return;
    TraceAt(5, session, "session yielded compression rights -- idle\n");
    ReturnCompressionRight(session);
}

bool SpoofMgr::ProcessRemotePacket(uint32_t now, CidTable::Node* entry, MssgBuf* buffer,
                                   uint8_t* ip, uint8_t* tcp, bool compressed) {
    auto* session = static_cast<SpoofSession*>(entry->m_value.m_session);
    if (session->m_rst_needed || session->m_fins == SpoofSession::kAllFins) return false;
    RepairLength(buffer, ip);
    if (ip[1] != session->ToRemoteIp()[1]) {
        session->ToLocalIp()[1] = ip[1];
        session->ToRemoteIp()[1] = ip[1];
        Ipv4SetHeaderChecksum(session->ToLocalIp());
        Ipv4SetHeaderChecksum(session->ToRemoteIp());
    }
    const uint32_t headers = (ip[0] & 0x0Fu) * 4u + (tcp[12] >> 4) * 4u;
    const uint32_t total = LoadBe16(ip + 2);
    const uint32_t payload = total > headers ? total - headers : 0;
    const uint8_t flags = tcp[13];

    if (flags & kTcpRst) {
        m_counters.IncInt(ResetFromRemotePeer);
        TraceAt(4, session, "spoof got reset from remote peer\n");
        SetFins(now, session, SpoofSession::kAllFins);
        StoreBe32(tcp + 4, session->Ns());
        TcpSetChecksum(ip);
        return PassUp(buffer);
    }

    if (session->m_con_up_remote) {
        if (flags & kTcpSyn) {
            TraceAt(4, session, "Spoof:Connection Up remote dropping SYN\n");
            return false;
        }
        StoreBe32(tcp + 4, LoadBe32(tcp + 4) + session->m_rmt_seq_offset);
        const bool empty = payload == 0 && !(flags & kTcpFin);
        if (!(flags & kTcpAck)) {
            tcp[13] |= kTcpAck;
        } else {
            const uint32_t ack = LoadBe32(tcp + 8);
            if (!InSeq(ack, session->m_rmt_Va, session->m_oos_Nr + 1)) {
                TraceAt(1, session,
                        "spoof: remote ack'd out of window: Killing connection\nack: %u, "
                        "m_rmt_Va: %u, m_oos_Nr: %u\n",
                        ack, session->m_rmt_Va, session->m_oos_Nr);
                m_counters.IncInt(SenseRemoteOutOfSequence);
                KillSession(now, session, "SenseRemoteOutOfSequence",
                            MakeResetCause(Option(kErrorReportMethod), kCauseRemoteAckOutOfWindow,
                                           "(%d) ack: %u m_rmt_Va: %u, m_oos_Nr: %u",
                                           kPlaceRemoteAckOutOfWindow, ack, session->m_rmt_Va,
                                           session->m_oos_Nr));
                return false;
            }
            if (ack == session->m_rmt_Va) {
                if (session->m_retx_queue.IsEmpty() && ack == session->Nr()) {
                    SetFadeTimer(now, session);
                    if (empty) {
                        m_counters.IncInt(FwdKeepaliveToLocal);
                        if (LoadBe32(tcp + 4) + 1 == session->m_Va) session->m_ack_pending = 1;
                        session->m_fake_ack_timer.Stop();
                        SendLocalAck(session, false);
                        session->m_fake_ack_count = 0;
                        MssgBuf::Release(buffer, "spoof fwd keepalive");
                        return true;
                    }
                }
            } else {
                session->m_rmt_Va = ack;
                CheckIfNeedSendRemote(now, session);
            }
            CheckRemoteFinAck(now, session, ack);
            if (empty) {
                if (session->m_fins != SpoofSession::kAllFins && !session->m_rst_needed)
                    SetIdleTimer(now, session);
                if (session->m_compress_right) YieldCompressionIfIdle(session);
                TraceAt(4, session, "spoof consume empty ack %u\n", ack);
                MssgBuf::Release(buffer, "spoof consume empty ack");
                m_counters.IncInt(ConsumeEmptyAck);
                return true;
            }
        }
        if (session->m_rst_needed || session->m_fins == SpoofSession::kAllFins) return false;
        if (compressed) {
            if (!DecompressRemote(now, session, buffer, ip, tcp)) {
                KillSession(now, session, "Failed to reassemble compressed",
                            MakeResetCause(Option(kErrorReportMethod), kCauseReassembleFailed,
                                           "(%d)", kPlaceReassemble));
                MssgBuf::Release(buffer, "Spoof reassembly failed");
            }
            if (session->m_compress_right) YieldCompressionIfIdle(session);
            return true;
        }
        if (!RetxBuffer(now, session, buffer, ip, tcp)) {
            KillSession(now, session, "Failed to Retx Buffer",
                        MakeResetCause(Option(kErrorReportMethod), kCauseRetxBufferFailed,
                                       "(%d) cause = %s", kPlaceRemoteRetxBuffer,
                                       m_last_failure_cause.c_str()));
            return false;
        }
        if (!session->m_rst_needed && session->m_fins != SpoofSession::kAllFins)
            SetIdleTimer(now, session);
        if (session->m_compress_right) YieldCompressionIfIdle(session);
        return true;
    }

    if (!(flags & kTcpSyn) || session->m_remote_syn_seen) {
        TraceAt(4, session, "Spoof: Session not up remote dropping packet\n");
        return false;
    }
    uint16_t mss = 0;
    if (FilterTcpOptions(tcp, static_cast<uint16_t>(Option(kDefaultMaxMss)), &mss, nullptr) & 1) {
        session->m_remote_mss = mss;
        TraceAt(4, session, "Spoof: Remote MSS: %u \n", mss);
    }
    session->m_remote_syn_seen = 1;
    const uint32_t cfg = m_options.GetUInt(kCfgOosBufferSize);
    if (!(flags & kTcpAck) && cfg > 65535) {
        SetRcvWindowShift(session);
        if (InsertTcpOption(2, session->m_rcv_wscale, buffer, ip, tcp))
            TraceAt(4, session,
                    "Spoof: WSOpt inserted in the SYN from remote peer: rcv_wind_shift = %u \n",
                    session->m_rcv_wscale);
        else
            TraceAt(4, session, "Spoof: Failed to insert WSOpt in the SYN from remote peer.\n");
    }
    const uint32_t far_isn = LoadBe32(tcp + 4);
    if (session->m_accel_connect && session->m_local_syn_seen) {
        session->m_no_ack = 0;
        session->m_rmt_seq_offset -= far_isn;
        StoreBe32(tcp + 4, session->Ns());
    } else {
        session->SetNs(far_isn);
    }
    session->m_con_up_remote = 1;
    if (flags & kTcpAck) {
        const uint32_t ack = LoadBe32(tcp + 8);
        if (!session->m_local_syn_seen) {
            session->m_rst_to_remote = 1;
            session->m_rst_needed = 1;
            session->m_reset_reason = "Got unexpected SYN ACK rmt";
            session->m_reset_cause =
                MakeResetCause(Option(kErrorReportMethod), kCauseUnexpectedRemoteSynAck, "(%d)",
                               kPlaceRemoteUnexpectedSynAck);
            m_counters.IncInt(UnexpectedSynAck);
            TraceAt(2, session, "Got unexpected SYN ACK\n");
            MssgBuf::Release(buffer, "Spoof Drop rmt SYN ACK");
            KickSession(now, session);
            return true;
        }
        if (ack != session->m_rmt_Va) {
            const uint32_t expected = session->m_rmt_Va;
            KillSession(now, session, "Got bad SYN ACK",
                        MakeResetCause(Option(kErrorReportMethod), kCauseBadSynAck,
                                       "(%d) Got %u but Expected %u", kPlaceRemoteBadSynAck, ack,
                                       expected));
            m_counters.IncInt(BadSynAck);
            TraceAt(2, session, "Spoof: Got bad SYN ACK %u , expected %u\n", ack, expected);
            MssgBuf::Release(buffer, "Spoof Drop rmt SYN ACK");
            return true;
        }
        if (session->m_accel_connect) {
            SetReapTimer(now, session);
            MssgBuf::Release(buffer, "Spoof Drop rmt SYN ACK");
            // What the client sent meanwhile may now carry its acknowledgement.
            CheckIfNeedSendRemote(now, session);
            return true;
        }
        if (cfg > 65535 && session->m_wscale_ok) {
            if (InsertTcpOption(2, session->m_rcv_wscale, buffer, ip, tcp))
                TraceAt(4, session,
                        "Spoof: WSOpt inserted in the SYN ACK from remote peer: rcv_wind_shift = "
                        "%u \n",
                        session->m_rcv_wscale);
            else
                TraceAt(4, session,
                        "Spoof: Failed to insert WSOpt in the SYN ACK from remote peer.\n");
        }
    }
    session->m_Va = LoadBe32(tcp + 4);
    if (RetxBuffer(now, session, buffer, ip, tcp)) {
        if (session->m_rst_needed) return true;
        if (session->m_con_up_local && session->m_con_up_remote)
            SetFadeTimer(now, session);
        else
            SetSynIdleTimer(now, session);
        return true;
    }
    session->m_rst_to_local = session->m_local_syn_seen;
    session->m_rst_to_remote = 1;
    session->m_rst_needed = 1;
    session->m_reset_reason = "Failed to Retx Buffer";
    session->m_reset_cause =
        MakeResetCause(Option(kErrorReportMethod), kCauseRetxBufferFailed, "(%d) cause = %s",
                       kPlaceRemoteSynRetxBuffer, m_last_failure_cause.c_str());
    if (session->m_local_syn_seen) SendLocalRst(session);
    MssgBuf::Release(buffer, "Spoof Drop rmt SYN ACK");
    KickSession(now, session);
    return true;
}

void SpoofMgr::ApplyDegenerateAck(uint32_t now, SpoofSession* session, const uint8_t* message) {
    // A session being reset takes nothing more from its peer.
    if (session->m_rst_needed) return;
    const uint32_t ack = LoadBe32(message + 4);
    session->m_peer_window = LoadBe16(message + 8);
    if (Option(kThrottleEnabled) == 1) {
        const uint32_t oos = m_options.GetUInt(kOosBufferSize);
        session->m_rate_weight = oos != 0 ? static_cast<double>(session->m_peer_window / oos) : 0;
    }
    if (!InSeq(ack, session->m_rmt_Va, session->m_oos_Nr + 1)) {
        TraceAt(1, session,
                "spoof: remote ack'd out of window by DC Ack: Killing connection\nack: %u, "
                "m_rmt_Va: %u, m_oos_Nr: %u\n",
                ack, session->m_rmt_Va, session->m_oos_Nr);
        m_counters.IncInt(SenseRemoteOutOfSequence);
        KillSession(
            now, session, "SenseRemoteOutOfSequence-DCack",
            MakeResetCause(Option(kErrorReportMethod), kCauseRemoteAckOutOfWindowDc,
                           "(%d) ack: %u, m_rmt_Va: %u, m_oos_Nr: %u", kPlaceRemoteAckOutOfWindowDc,
                           ack, session->m_rmt_Va, session->m_oos_Nr));
        return;
    }
    if (ack == session->m_rmt_Va) {
        if (session->m_retx_queue.IsEmpty() && ack == session->Nr()) {
            SetFadeTimer(now, session);
            m_counters.IncInt(FwdKeepaliveToLocal);
            session->m_ack_pending = message[1] == 1 ? 1 : 0;
            session->m_fake_ack_timer.Stop();
            SendLocalAck(session, false);
            session->m_fake_ack_count = 0;
        }
    } else {
        session->m_rmt_Va = ack;
        SetIdleTimer(now, session);
        CheckIfNeedSendRemote(now, session);
    }
    AdjustClientRetxBuffer(session);
    CheckRemoteFinAck(now, session, ack);
    if (session->m_rmt_Va == session->Nr()) {
        TraceAt(5, session, "session yielded compression rights -- idle\n");
        ReturnCompressionRight(session);
    }
}

}  // namespace Morvane
