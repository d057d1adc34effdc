// Retransmission toward the local client: the far host's segments stay on
// the session's m_retx_queue until the client acknowledges them, so a loss
// on the LAN is repaired here and never costs a satellite round trip.
#include <cstring>

#include "accel/spoof/spoof_mgr.h"
#include "foundation/core/byte_order.h"
#include "foundation/net/checksum.h"

namespace Morvane {

namespace {

constexpr uint8_t kTcpFin = 0x01;
constexpr uint8_t kTcpSyn = 0x02;

bool InSeq(uint32_t x, uint32_t low, uint32_t high) { return x - low < high - low; }

uint32_t FrameOffset(const MssgBuf* buffer) {
    return (buffer->m_flags & kSpoofFlagFrame) ? 14u : 4u;
}

struct Queued {
    uint8_t* ip;
    uint8_t* tcp;
    uint32_t headers;
    uint32_t payload;
    uint32_t seq;
    uint8_t flags;
    uint32_t Length() const {
        return payload + ((flags & kTcpSyn) ? 1u : 0u) + ((flags & kTcpFin) ? 1u : 0u);
    }
};

Queued LookAt(MssgBuf* buffer) {
    uint8_t* ip = buffer->Data() + FrameOffset(buffer);
    uint8_t* tcp = ip + (ip[0] & 0x0Fu) * 4u;
    const uint32_t headers = (ip[0] & 0x0Fu) * 4u + (tcp[12] >> 4) * 4u;
    const uint32_t total = LoadBe16(ip + 2);
    return {ip, tcp, headers, total > headers ? total - headers : 0, LoadBe32(tcp + 4), tcp[13]};
}

// Back-off of the retransmit timer before the client's side is up.
constexpr uint32_t kSetupBackoff[6] = {3000, 6000, 9000, 21000, 45000, 93000};
constexpr uint32_t kConnectedBackoff[6] = {0, 2000, 4000, 8000, 16000, 32000};
constexpr int kMaxChopPieces = 6;
constexpr uint32_t kRetxLimit = 5;

}  // namespace

bool ChopTcpPacket(const char* owner, MssgBuf* buffer, uint32_t size, MssgQueue* queue,
                   Morvane::string* error, int max_pieces, MssgBuf** first, uint32_t* pieces) {
    *first = nullptr;
    *pieces = 0;
    if (size == 0) {
        queue->Remove(buffer);
        MssgBuf::Release(buffer, "ChopTcpPacket err1");
        *error = "cannot chop to size less than 1 byte";
        return false;
    }
    const uint32_t prefix = FrameOffset(buffer);
    const uint8_t* ip = buffer->Data() + prefix;
    const uint32_t ihl = buffer->m_length > prefix ? (ip[0] & 0x0Fu) * 4u : 0;
    const uint32_t doff = buffer->m_length >= prefix + ihl + 13 ? (ip[ihl + 12] >> 4) * 4u : 0;
    const uint32_t total = buffer->m_length > prefix + 3 ? LoadBe16(ip + 2) : 0;
    if (ihl < 20 || doff < 20 || prefix + ihl + doff > buffer->m_length ||
        total > buffer->m_length - prefix || ihl + doff > total) {
        *error = Morvane::string::Format(
            "Invalid IP Packet: MssgBufLength:%d, IP+TCPHeaderLength:%d",
            static_cast<int>(buffer->m_length), static_cast<int>(ihl + doff));
        queue->Remove(buffer);
        MssgBuf::Release(buffer, "ChopTcpPacket err2");
        return false;
    }
    const uint32_t payload = total - ihl - doff;
    if (payload <= size) {
        *first = buffer;
        *pieces = 1;
        return true;
    }
    // The pieces take the segment's place: behind the one before it.
    MssgBuf* previous = nullptr;
    for (MssgBuf* q = queue->First(); q != nullptr && q != buffer; q = queue->Next(q)) previous = q;
    queue->Remove(buffer);
    const uint8_t* tcp = ip + ihl;
    const uint8_t* data = tcp + doff;
    const uint8_t flags = tcp[13];
    uint32_t seq = LoadBe32(tcp + 4);
    uint32_t done = 0;
    bool ok = true;
    for (int index = 0; done < payload; ++index) {
        const bool last_allowed = index >= max_pieces;
        uint32_t length = payload - done;
        if (!last_allowed && length > size) length = size;
        const bool is_first = index == 0;
        const bool is_last = done + length == payload;
        MssgBuf* piece = MssgBuf::Allocate(owner, MssgBuf::kNormalHeadroom);
        if (piece == nullptr || !piece->Append(prefix, buffer->Data()) ||
            !piece->Append(ihl + doff, ip) || !piece->Append(length, data + done)) {
            if (piece != nullptr) MssgBuf::Release(piece, owner);
            *error = "Failed to allocate MssgBuf";
            ok = false;
            break;
        }
        MssgBuf::CopyMeta(piece, buffer);
        if (buffer->m_flags & kSpoofFlagFrame) {
            piece->m_flags |= kSpoofFlagFrame;
            piece->m_vlan_word = buffer->m_vlan_word;
            piece->m_l2_mark = 1;
        }
        uint8_t* pip = piece->Data() + prefix;
        uint8_t* ptcp = pip + ihl;
        StoreBe16(pip + 2, static_cast<uint16_t>(ihl + doff + length));
        Ipv4SetHeaderChecksum(pip);
        StoreBe32(ptcp + 4, seq);
        uint8_t piece_flags = flags & static_cast<uint8_t>(~(kTcpSyn | kTcpFin));
        if (is_first && (flags & kTcpSyn)) piece_flags |= kTcpSyn;
        if (is_last && (flags & kTcpFin)) piece_flags |= kTcpFin;
        ptcp[13] = piece_flags;
        seq += length + ((piece_flags & kTcpSyn) ? 1u : 0u) + ((piece_flags & kTcpFin) ? 1u : 0u);
        if (previous == nullptr)
            queue->PushFront(piece);
        else
            queue->InsertAfter(piece, previous);
        previous = piece;
        if (*first == nullptr) *first = piece;
        ++*pieces;
        done += length;
    }
    MssgBuf::Release(buffer, "ChopTcpPacket");
    return ok;
}

bool SpoofMgr::FitsWindow(const SpoofSession* session, uint32_t seq, uint32_t payload) const {
    const uint32_t window =
        session->m_client_window < session->m_cwnd ? session->m_client_window : session->m_cwnd;
    return InSeq(seq + payload, session->m_Va, session->m_Va + window + 1);
}

uint32_t SpoofMgr::RetxInterval(const SpoofSession* session, uint32_t count) const {
    if (count > kRetxLimit) count = kRetxLimit;
    if (!session->m_con_up_local) return kSetupBackoff[count];
    if (count == 0) return static_cast<uint32_t>(Option(kTimeout));
    const int32_t divisor = Option(kRetxTimerDiv);
    return divisor > 1 ? kConnectedBackoff[count] / static_cast<uint32_t>(divisor)
                       : kConnectedBackoff[count];
}

void SpoofMgr::CountChopped(SpoofSession* session, uint32_t pieces) {
    // Each piece is a queued segment of its own from now on.
    if (pieces <= 1) return;
    session->m_retx_packets += pieces - 1;
    m_retransmitted_packets += pieces - 1;
    m_counters.SetInt(TotalReTxPackets, static_cast<int32_t>(m_retransmitted_packets));
}

void SpoofMgr::ResetForChop(uint32_t now, SpoofSession* session, const Morvane::string& cause) {
    KillSession(now, session, "Failed to chop packet", cause);
}

void SpoofMgr::DeliverLocal(SpoofSession* session, MssgBuf* clone) {
    if (m_mode == 1) clone->m_l2_mark = 1;
    if (m_upper != nullptr && m_upper->PushUp(clone)) return;
    TraceAt(1, session, "Spoof(%d) Failed to push packet in local Direction \n",
            static_cast<int>(session->m_tx_cid));
    MssgBuf::Release(clone, "Spoof::Retransmit");
}

bool SpoofMgr::PassThrough(uint32_t now, SpoofSession* session, MssgBuf* buffer) {
    const Queued segment = LookAt(buffer);
    session->m_next_send = buffer;
    StoreBe32(segment.tcp + 8, session->Nr());
    StoreBe16(segment.tcp + 14, AdvertisedWindow(session, false, false));
    m_counters.IncInt(RetxBufferWithPassthru);
    TraceAt(4, session, "Spoof:RetxBufferWithPassThru seq:%u, NR= %u\n", segment.seq,
            session->Nr());
    TcpSetChecksum(segment.ip);
    StartRetxTimer(now, session);
    MssgBuf* clone = MssgBuf::Clone(buffer, "spoofProcessPktDown");
    if (clone == nullptr) {
        TraceAt(1, session, "Spoof: RetxBuffer: failed to clone packet\n");
        return true;
    }
    // What a cut left behind this piece is still to be sent.
    session->m_next_send = session->m_retx_queue.Next(buffer);
    const uint32_t old_ns = session->Ns();
    uint32_t ns = old_ns + segment.payload;
    if (segment.flags & kTcpSyn) {
        ++ns;
        TraceAt(4, session, "SPOOF SYN: tx SYN from remote to local NS->(%u)\n", ns);
    }
    const bool fin = (segment.flags & kTcpFin) != 0;
    const bool had_fin_mark = (session->m_fins & SpoofSession::kFinRemoteToLocal) != 0;
    if (fin) {
        ++ns;
        TraceAt(2, session, "SPOOF FIN: tx FIN from remote to local (%u)\n", ns);
        TraceLine(2, session);
        AddFins(now, session, SpoofSession::kFinRemoteToLocal);
        session->m_remote_fin_seq = ns;
    }
    session->SetNs(ns);
    // The FIN may have been the last mark: the closed session dropped its
    // queue, this segment with it.
    const bool closed = session->m_fins == SpoofSession::kAllFins;
    if (m_mode == 1) clone->m_l2_mark = 1;
    if (m_upper == nullptr || !m_upper->PushUp(clone)) {
        if (closed) {
            MssgBuf::Release(clone, "spoofProcessPktDown");
            return true;
        }
        session->m_next_send = buffer;
        session->SetNs(old_ns);
        if (fin && !had_fin_mark)
            session->m_fins &= static_cast<uint8_t>(~SpoofSession::kFinRemoteToLocal);
        TraceAt(1, session, "Spoof(%d) Failed to push packet in local Direction \n",
                static_cast<int>(session->m_tx_cid));
        MssgBuf::Release(clone, "spoofProcessPktDown");
    }
    return true;
}

bool SpoofMgr::RetxBuffer(uint32_t now, SpoofSession* session, MssgBuf* buffer, uint8_t* ip,
                          uint8_t* tcp) {
    const uint32_t factor = m_options.GetUInt(kWindowFactor);
    if (m_retransmitted_packets > factor &&
        session->m_retx_queue.Count() > m_options.GetUInt(kWindowThreshold)) {
        m_counters.IncInt(LowMemoryCount);
        m_last_failure_cause = "low memory";
        return false;
    }
    if (m_retransmitted_packets > factor + 10000) {
        m_last_failure_cause = "low memory";
        return false;
    }
    const bool queued = session->m_retx_flag != 0;
    const uint32_t expected = queued ? session->m_retx_expected : session->m_Va;
    const char* name = queued ? "m_queue" : "m_Va";
    (void)ip;
    (void)tcp;
    Queued segment = LookAt(buffer);
    if (segment.seq != expected) {
        TraceAt(1, session,
                "SPOOF WARNING rx'd packet from remote out of order! %s (wanted=%u, got=%u)\n",
                name, expected, segment.seq);
        TraceLine(2, session);
        m_counters.IncInt(RxOutOfOrder);
        m_last_failure_cause = Morvane::string::Format(
            "SPOOF WARNING rx'd packet from remote out of order! %s (wanted=%u, got=%u)", name,
            expected, segment.seq);
        return false;
    }
    const uint32_t length = segment.Length();
    session->m_retx_expected = expected + length;
    session->m_retx_flag = 1;
    session->m_retx_bytes += length;
    session->m_retx_packets += 1;
    ++m_retransmitted_packets;
    m_counters.SetInt(TotalReTxPackets, static_cast<int32_t>(m_retransmitted_packets));
    session->m_retx_queue.PushBack(buffer);

    if (segment.seq != session->Ns()) {
        TraceAt(4, session, "Spoof:RetxBufferWithoutPassThru seq:%u, Ns:%u\n", segment.seq,
                session->Ns());
    } else if (!session->m_con_up_local && !(segment.flags & kTcpSyn)) {
        if (session->m_next_send == nullptr) session->m_next_send = buffer;
        TraceAt(4, session, "Spoof:RetxBufferWithoutPassThru waiting for lcl con up\n");
    } else {
        const uint32_t total = LoadBe16(segment.ip + 2);
        bool was_cut = false;
        if (total > session->m_tx_mtu || segment.payload > session->m_detect_mss) {
            const int32_t room =
                static_cast<int32_t>(session->m_tx_mtu) - static_cast<int32_t>(segment.headers);
            const int32_t size = room < session->m_detect_mss ? room : session->m_detect_mss;
            if (size < 1) {
                TraceAt(1, session,
                        "SPOOF WARNING failed to chop packet (m_tx_mtu=%u, header lengths=%u)\n",
                        session->m_tx_mtu, segment.headers);
                ResetForChop(now, session,
                             MakeResetCause(Option(kErrorReportMethod), kCauseChopFailed,
                                            "(%d) (m_tx_mtu = %u, header lengths = %u)",
                                            kPlaceMtuCutSize, session->m_tx_mtu, segment.headers));
                return true;
            }
            Morvane::string error;
            MssgBuf* first = nullptr;
            uint32_t pieces = 0;
            const bool pointed = session->m_next_send == buffer;
            if (!ChopTcpPacket("RetxBufferMtu", buffer, static_cast<uint32_t>(size),
                               &session->m_retx_queue, &error, kMaxChopPieces, &first, &pieces)) {
                if (pointed) session->m_next_send = nullptr;
                TraceAt(1, session, "SPOOF WARNING failed to chop packet (chop_data_size=%u)\n",
                        static_cast<uint32_t>(size));
                ResetForChop(now, session,
                             MakeResetCause(Option(kErrorReportMethod), kCauseChopFailed,
                                            "(%d) error = %s, chop_data_size = %u", kPlaceMtuCut,
                                            error.c_str(), static_cast<uint32_t>(size)));
                return true;
            }
            m_counters.IncInt(NumPacketsMtuChopped);
            CountChopped(session, pieces);
            if (pointed) session->m_next_send = first;
            buffer = first;
            segment = LookAt(buffer);
            was_cut = pieces > 1;
        }
        if (FitsWindow(session, session->Ns(), segment.payload)) {
            PassThrough(now, session, buffer);
            // The other pieces go as far as the window lets them.
            if (was_cut && session->m_next_send != nullptr) FlushRetx(now, session);
            return true;
        }
        if (session->m_next_send == nullptr) session->m_next_send = buffer;
        if (session->m_Va == session->Ns()) {
            if (session->m_client_window == 0) {
                session->m_retx_count = 2;
                StartRetxTimer(now, session);
            } else if (session->m_chop_mode) {
                TraceAt(4, session, "SPOOF: Chopping on RetxBuffer! (size:%u)\n", segment.payload);
                const uint32_t size = session->m_client_window < session->m_detect_mss
                                          ? session->m_client_window
                                          : session->m_detect_mss;
                if (size == 0) {
                    TraceAt(1, session, "SPOOF cannot chop packet (window=%u, mss=%u)\n",
                            session->m_client_window, session->m_detect_mss);
                    const Morvane::string cause =
                        MakeResetCause(Option(kErrorReportMethod), kCauseChopFailed,
                                       "(%d) (window = %u, mss = %u)", kPlaceWindowCutSize,
                                       session->m_client_window, session->m_detect_mss);
                    m_last_failure_cause = cause;
                    ResetForChop(now, session, cause);
                    return true;
                }
                Morvane::string error;
                MssgBuf* first = nullptr;
                uint32_t pieces = 0;
                const bool pointed = session->m_next_send == buffer;
                if (!ChopTcpPacket("RetxBufferWindow", buffer, size, &session->m_retx_queue, &error,
                                   kMaxChopPieces, &first, &pieces)) {
                    if (pointed) session->m_next_send = nullptr;
                    TraceAt(1, session,
                            "SPOOF WARNING failed to chop packet "
                            "(m_detected_mss=%u,m_client_window=%u)\n",
                            session->m_detect_mss, session->m_client_window);
                    const Morvane::string cause = MakeResetCause(
                        Option(kErrorReportMethod), kCauseChopFailed,
                        "(%d) (m_detected_mss = %u, m_client_window = %u)", kPlaceWindowCut,
                        session->m_detect_mss, session->m_client_window);
                    m_last_failure_cause = cause;
                    ResetForChop(now, session, cause);
                    return true;
                }
                m_counters.IncInt(NumPacketsChopped);
                CountChopped(session, pieces);
                if (pointed) session->m_next_send = first;
                PassThrough(now, session, first);
                return true;
            } else if (!(session->m_retx_timer.IsActive() &&
                         session->m_retx_timer.m_kind == SpoofTimer::kChop)) {
                session->m_retx_timer.Start(SpoofTimer::kChop, now,
                                            static_cast<uint32_t>(Option(kWindowChopMsTimeout)));
            }
        }
        TraceAt(4, session,
                "Spoof:RetxBufferWithoutPassThru Ns:%u, data_length:%u,m_va:%u, "
                "m_client_window:%u\n",
                session->Ns(), segment.payload, session->m_Va, session->m_client_window);
    }
    m_counters.IncInt(RetxBufferWithoutPassthru);
    return true;
}

void SpoofMgr::Retransmit(uint32_t now, SpoofSession* session, MssgBuf* first, bool probe) {
    MssgQueue delayed("delayed_tx");
    bool reset = false;
    MssgBuf* buffer = first;
    while (buffer != nullptr) {
        Queued segment = LookAt(buffer);
        if (!session->m_con_up_local && !(segment.flags & kTcpSyn)) break;
        const uint32_t total = LoadBe16(segment.ip + 2);
        if (total > session->m_tx_mtu || segment.payload > session->m_detect_mss) {
            const int32_t room =
                static_cast<int32_t>(session->m_tx_mtu) - static_cast<int32_t>(segment.headers);
            const int32_t size = room < session->m_detect_mss ? room : session->m_detect_mss;
            if (size < 1) {
                TraceAt(1, session,
                        "SPOOF WARNING failed to chop packet (m_tx_mtu=%u, header lengths=%u "
                        "mss=%u)\n",
                        session->m_tx_mtu, segment.headers, session->m_detect_mss);
                ResetForChop(now, session,
                             MakeResetCause(Option(kErrorReportMethod), kCauseChopFailed,
                                            "(%d) (m_tx_mtu = %u, header lengths = %u mss = %u)",
                                            kPlaceRetransmitMtuCutSize, session->m_tx_mtu,
                                            segment.headers, session->m_detect_mss));
                reset = true;
                break;
            }
            Morvane::string error;
            MssgBuf* piece = nullptr;
            uint32_t pieces = 0;
            const bool pointed = session->m_next_send == buffer;
            if (!ChopTcpPacket("Spoof::Retransmit-1", buffer, static_cast<uint32_t>(size),
                               &session->m_retx_queue, &error, kMaxChopPieces, &piece, &pieces)) {
                if (pointed) session->m_next_send = nullptr;
                TraceAt(1, session, "SPOOF WARNING failed to chop packet (chop_data_size=%u)\n",
                        static_cast<uint32_t>(size));
                ResetForChop(
                    now, session,
                    MakeResetCause(Option(kErrorReportMethod), kCauseChopFailed,
                                   "(%d) err = %s, chop_data_size = %u", kPlaceRetransmitMtuCut,
                                   error.c_str(), static_cast<uint32_t>(size)));
                reset = true;
                break;
            }
            m_counters.IncInt(NumPacketsMtuChopped);
            CountChopped(session, pieces);
            if (pointed) session->m_next_send = piece;
            buffer = piece;
            segment = LookAt(buffer);
        }
        if (!FitsWindow(session, segment.seq, segment.payload)) {
            if (session->m_client_window == 0) {
                m_counters.IncInt(NumClientZeroWindow);
                if (probe) {
                    TraceAt(4, session,
                            "Spoof: Sending keepalive probe to overcome local client zero "
                            "window\n");
                    SendLocalAck(session, true);
                }
                break;
            }
            if (session->m_Va != session->Ns()) break;
            if (session->m_retx_timer.IsActive() &&
                session->m_retx_timer.m_kind == SpoofTimer::kChop)
                break;
            if (!session->m_chop_mode) {
                session->m_retx_timer.Start(SpoofTimer::kChop, now,
                                            static_cast<uint32_t>(Option(kWindowChopMsTimeout)));
                break;
            }
            const uint32_t size = session->m_client_window < session->m_detect_mss
                                      ? session->m_client_window
                                      : session->m_detect_mss;
            TraceAt(2, session, "Retransmit()->ChopTcpPacket(), chop_size=%d, client_win=%d\n",
                    static_cast<int>(size), static_cast<int>(session->m_client_window));
            Morvane::string error;
            MssgBuf* piece = nullptr;
            uint32_t pieces = 0;
            const bool pointed = session->m_next_send == buffer;
            if (!ChopTcpPacket("Spoof::Retransmit-2", buffer, size, &session->m_retx_queue, &error,
                               kMaxChopPieces, &piece, &pieces)) {
                if (pointed) session->m_next_send = nullptr;
                TraceAt(1, session,
                        "SPOOF WARNING failed to chop packet "
                        "(m_detected_mss=%u,m_client_window=%u)\n",
                        session->m_detect_mss, session->m_client_window);
                ResetForChop(
                    now, session,
                    MakeResetCause(Option(kErrorReportMethod), kCauseChopFailed,
                                   "(%d) error = %s, m_detected_mss = %u,m_client_window = %u",
                                   kPlaceRetransmitWindowCut, error.c_str(), session->m_detect_mss,
                                   session->m_client_window));
                reset = true;
                break;
            }
            m_counters.IncInt(NumPacketsChopped);
            CountChopped(session, pieces);
            if (pointed) session->m_next_send = piece;
            buffer = piece;
            segment = LookAt(buffer);
        }
        MssgBuf* next = session->m_retx_queue.Next(buffer);
        StoreBe32(segment.tcp + 8, session->Nr());
        StoreBe16(segment.tcp + 14, AdvertisedWindow(session, false, false));
        const uint32_t total_now = LoadBe16(segment.ip + 2);
        if ((segment.tcp[12] >> 4) < 5 || total_now > buffer->m_length - FrameOffset(buffer)) {
            if ((segment.tcp[12] >> 4) < 5) {
                TraceAt(0, session,
                        "SPOOF WARNING packet corrupted, Dumping Session details\nm_Nr:%u, "
                        "m_oos_Nr:%u, m_rmt_Va:%u, m_Ns:%u, m_Va:%u\n",
                        session->Nr(), session->m_oos_Nr, session->m_rmt_Va, session->Ns(),
                        session->m_Va);
                TraceAt(0, session, "Demand: %u  in-order OOS byte: %u m_retx_queue.Count()=%u\n",
                        session->m_demand, session->m_in_order_bytes,
                        session->m_retx_queue.Count());
                TraceAt(0, session, "RXCID: %d, VID: %hu  RetxCount: %d  WebAcc=%s, WAoffs=%u\n",
                        static_cast<int>(session->m_rx_cid),
                        static_cast<unsigned short>(session->m_vlan),
                        static_cast<int>(session->m_retx_count),
                        session->m_accel_connect ? "true" : "false", session->m_rmt_seq_offset);
                TraceAt(0, session, "m_tx_mtu=%u, header length=%u mss=%u, m_client_window = %u)\n",
                        session->m_tx_mtu, segment.headers, session->m_detect_mss,
                        session->m_client_window);
            } else {
                TraceAt(0, session,
                        "SPOOF WARNING Bad packet, Dumping Session details\nvrid: %d, TotalLen: "
                        "%d IpHeaderLen: %d TcpHeaderLen: %d",
                        static_cast<int>(session->m_virtual_remote), static_cast<int>(total_now),
                        static_cast<int>((segment.ip[0] & 0x0Fu) * 4u),
                        static_cast<int>((segment.tcp[12] >> 4) * 4u));
            }
            KillSession(now, session, "Unexpected packet",
                        MakeResetCause(Option(kErrorReportMethod), kCauseUnexpectedPacket,
                                       "(%d) (m_tx_mtu = %u, header lengths = %u detected mss = "
                                       "%u m_client_window = %u)",
                                       kPlaceCorrupted, session->m_tx_mtu, segment.headers,
                                       session->m_detect_mss, session->m_client_window));
            reset = true;
            break;
        }
        TcpSetChecksum(segment.ip);
        MssgBuf* clone = MssgBuf::Clone(buffer, "Spoof::Retransmit-3");
        if (clone == nullptr) break;
        const bool unsent = segment.seq == session->Ns();
        if (unsent)
            session->SetNs(session->Ns() + segment.Length());
        else
            ++m_resent;
        delayed.PushBack(clone);
        TraceAt(4, session, "Spoof:FlushRetx sent packet seq: %u\n", segment.seq);
        if (unsent) {
            session->m_next_send = next;
            if (segment.flags & kTcpFin) {
                TraceAt(2, session, "SPOOF FIN: tx FIN from remote to local (%u)\n", session->Ns());
                TraceLine(2, session);
                AddFins(now, session, SpoofSession::kFinRemoteToLocal);
                session->m_remote_fin_seq = session->Ns();
                // All four marks: the session closed and dropped its queue.
                if (session->m_fins == SpoofSession::kAllFins) break;
            }
        }
        buffer = next;
    }
    while (MssgBuf* clone = delayed.First()) {
        delayed.Remove(clone);
        // A reset already told the client the connection is gone.
        if (reset)
            MssgBuf::Release(clone, "Spoof::Retransmit");
        else
            DeliverLocal(session, clone);
    }
}

void SpoofMgr::FlushRetx(uint32_t now, SpoofSession* session) {
    TraceAt(4, session, "SpoofMgr::FlushRetx now = %u, sess->m_next_send = %p\n", now,
            static_cast<void*>(session->m_next_send));
    Retransmit(now, session, session->m_next_send, false);
    if (session->m_rst_needed) return;
    if (!session->m_retx_queue.IsEmpty()) {
        StartRetxTimer(now, session);
        return;
    }
    // Nothing is left to send again: a retransmission timer still running
    // would only time the next segment from an old one's start.
    SpoofTimer& timer = session->m_retx_timer;
    if (timer.IsActive() &&
        (timer.m_kind == SpoofTimer::kRetx || timer.m_kind == SpoofTimer::kChop))
        timer.Stop();
    if (session->m_rmt_Va != session->Nr())
        session->m_retx_timer.Start(SpoofTimer::kKeepalive, now,
                                    static_cast<uint32_t>(Option(kKeepaliveTimeoutMs)));
}

void SpoofMgr::StartRetxTimer(uint32_t now, SpoofSession* session) {
    if (session->m_retx_count > kRetxLimit) return;
    SpoofTimer& timer = session->m_retx_timer;
    if (timer.IsActive() &&
        (timer.m_kind == SpoofTimer::kRetx || timer.m_kind == SpoofTimer::kChop))
        return;
    timer.Start(SpoofTimer::kRetx, now, RetxInterval(session, session->m_retx_count));
}

void SpoofMgr::retx_timer_cb(SpoofTimer::Context* context) {
    SpoofSession* session = context->m_session;
    const uint32_t now = context->m_now;
    switch (session->m_retx_timer.m_kind) {
        case SpoofTimer::kRetx:
            TraceAt(5, session, "Spoof: retx_timer_cb SPOOF_TIMER_RETX\n");
            if (session->m_retx_count == 0) {
                session->m_cwnd = session->m_detect_mss;
                TraceAt(4, session, "Dropped Congestion window to MSS: %u\n", session->m_cwnd);
                AdjustClientRetxBuffer(session);
            }
            ++session->m_retx_count;
            if (session->m_retx_count > kRetxLimit) {
                TraceAt(1, session,
                        "SpoofSession: killing session because retry limit reached m_Va=%u, "
                        "m_Ns=%u, m_retx.size=%u\n",
                        session->m_Va, session->Ns(), session->m_retx_queue.Count());
                m_counters.IncInt(RetxLimitExceeded);
                KillSession(now, session, "Retry limit reached",
                            MakeResetCause(Option(kErrorReportMethod), kCauseRetryLimit,
                                           "(%d) m_Va = %u, m_Ns = %u, m_retx.size = %u\n",
                                           kPlaceRetryLimit, session->m_Va, session->Ns(),
                                           session->m_retx_queue.Count()));
                if (!session->m_rst_to_local && !session->m_rst_to_remote)
                    SetFins(now, session, SpoofSession::kAllFins);
                return;
            }
            TraceAt(4, session, "SpoofSession: Retransmitting %d\n",
                    static_cast<int>(session->m_retx_count));
            break;
        case SpoofTimer::kChop:
            TraceAt(5, session, "Spoof: retx_timer_cb SPOOF_TIMER_CHOP\n");
            TraceAt(2, session,
                    "Spoof: Session transitioning to chop mode (win:%u cwin:%u ns:%u)\n",
                    session->m_client_window, session->m_cwnd, session->Ns());
            session->m_chop_mode = 1;
            m_counters.IncInt(ChopModeEntered);
            TraceAt(4, session, "SpoofSession: Retransmitting for Chop (%u)\n",
                    session->m_retx_count);
            break;
        case SpoofTimer::kKeepalive:
            TraceAt(5, session, "Spoof: retx_timer_cb SPOOF_TIMER_KEEPALIVE\n");
            if (!session->m_retx_queue.IsEmpty() || session->m_rmt_Va == session->Nr()) return;
            if (session->m_compress_right) {
                ReturnCompressionRight(session);
                TraceAt(5, session, "session yielded compression rights --  idle\n");
            }
            m_counters.IncInt(KeepaliveExpire);
            ScheduleFakeAck(now, session);
            session->m_retx_timer.Start(SpoofTimer::kKeepalive, now,
                                        static_cast<uint32_t>(Option(kKeepaliveTimeoutMs)));
            return;
        default:
            TraceAt(0, session, "Spoof: Unknown state for retx timer !!!!!!\n");
            return;
    }
    if (session->m_retx_queue.IsEmpty()) {
        session->m_retx_count = 0;
        return;
    }
    // The timer is free again: the pass below may start it as CHOP.
    const bool chop = session->m_retx_timer.m_kind == SpoofTimer::kChop;
    session->m_retx_timer.Stop();
    const uint32_t resent = m_resent;
    Retransmit(now, session, session->m_retx_queue.First(), true);
    (chop ? m_probes.m_resent_on_chop : m_probes.m_resent_on_timeout) += m_resent - resent;
    if (session->m_rst_needed) return;
    TraceAt(4, session, "SpoofSession: still stuff on RetxQueue\n");
    StartRetxTimer(now, session);
}

void SpoofMgr::PurgeRetx(SpoofSession* session) {
    const uint32_t size = m_options.GetUInt(kRetxBufferSize);
    while (MssgBuf* buffer = session->m_retx_queue.First()) {
        const Queued segment = LookAt(buffer);
        const uint32_t last =
            segment.seq + segment.payload + ((segment.flags & kTcpFin) ? 1u : 0u) - 1;
        if (InSeq(last, session->m_Va, session->m_Va + size)) break;
        if (session->m_next_send == buffer) session->m_next_send = nullptr;
        session->m_retx_queue.Remove(buffer);
        const uint32_t length = segment.Length();
        session->m_retx_bytes = session->m_retx_bytes > length ? session->m_retx_bytes - length : 0;
        if (session->m_retx_packets > 0) --session->m_retx_packets;
        if (m_retransmitted_packets > 0) --m_retransmitted_packets;
        m_counters.SetInt(TotalReTxPackets, static_cast<int32_t>(m_retransmitted_packets));
        MssgBuf::Release(buffer, "spoof");
        TraceAt(0, session, "packet in ReTx buffer is no longer in window\n");
    }
}

void SpoofMgr::AdjustClientRetxBuffer(SpoofSession* session) {
    if (Option(kThrottleEnabled) == 1)
        session->m_client_retx_buffer_size =
            static_cast<unsigned>(session->m_rate_weight * Option(kPeerRetxBufferSize) +
                                  static_cast<double>(m_options.GetUInt(kOosBufferSize)));
    m_counters.SetInt(ClientReTxBufferSize,
                      static_cast<int32_t>(session->m_client_retx_buffer_size));
    m_counters.SetInt(ClientCongestionWindow, session->m_cwnd);
    m_counters.SetInt(PeerWindow, session->m_peer_window);
    TraceAt(4, session, "Adjust client ReTx buffer size to: %u\n",
            session->m_client_retx_buffer_size);
}

}  // namespace Morvane
