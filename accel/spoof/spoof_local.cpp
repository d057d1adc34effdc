#include <cstring>

#include "accel/spoof/spoof_mgr.h"
#include "crypto/random.h"
#include "foundation/core/byte_order.h"
#include "net/ipv4/checksum.h"

namespace Morvane {

namespace {

constexpr uint8_t kTcpFin = 0x01;
constexpr uint8_t kTcpSyn = 0x02;
constexpr uint8_t kTcpAck = 0x10;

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
    for (MssgBuf* q = session->m_oos.First(); q != nullptr; q = session->m_oos.Next(q)) {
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
    if (IsCompressionOn()) OosCompress(now, session);
    return 1;
}

}  // namespace Morvane
