/*
 * Shrinks the IP, UDP and RTP headers of a stream to a few bytes by sending only what changed, and
 * rebuilds them on the receiving side. The entry finds or makes one session per SSRC; the session
 * sends either a full header, which sets up the context, or a compressed one with deltas against
 * the previous packet. Both sides must change their contexts in step, and a 4-bit link sequence
 * shows when a packet was lost. After a loss the receiver drops compressed packets until the next
 * full header. Packet data begins with 4 link bytes, so IP starts at offset 4.
 */
#include "accel/udp/rtp_session.h"

#include <cstring>

#include "foundation/core/byte_order.h"
#include "foundation/core/mssg_buf.h"
#include "foundation/loop/tick.h"
#include "foundation/net/checksum.h"

namespace Morvane {

namespace {

// Leaves multiples of 4 alone: 4 stays 4, 5 becomes 8. Sender and receiver both size the
// compressed header with it, so they must round alike.
uint32_t RoundUp4(uint32_t n) { return (n + 3u) & ~3u; }

// Bits of the flag nibble. All four set, 0xF, is no flag combination in the first flag byte but
// the sign that a CC byte follows with the real flags.
enum : uint8_t { kFlagM = 8, kFlagS = 4, kFlagT = 2, kFlagI = 1 };

}  // namespace

// ---- entries

bool RtpSessionEntry::SendNeutralized(MssgBuf* buffer) {
    UdpSessionMgr& mgr = *m_manager;
    if (mgr.Opt(UdpSessionMgr::kPayloadComp) == 0) {
        ChannelLevelPrintf(
            &mgr.Trace(), 5,
            "RtpSessionEntry::RxMssgLocal,NEUTRALIZED state,NO_Payload compression\n");
    } else {
        ChannelLevelPrintf(
            &mgr.Trace(), 5,
            "RtpSessionEntry::RxMssgLocal,NEUTRALIZED state, With_Payload compression\n");
        // When Wrap answers false the packet ends here with true; SendDown is reached only by a
        // packet that was wrapped or needs no wrapping.
        if (!mgr.Wrap(buffer, 32, true,
                      {"RtpSessionEntry::RxMssgLocal,NEUTRALIZED state, failed to strip header\n",
                       "RtpSessionEntry::RxMssgLocal,NEUTRALIZED state, compression failed\n",
                       "RtpSessionEntry::RxMssgLocal,NEUTRALIZED state, failed to insert header\n",
                       "RtpSessionEntry::PushDown", nullptr, 1, 1}))
            return true;
    }
    return mgr.SendDown(buffer);
}

bool RtpSessionEntry::RxMssgLocal(MssgBuf* buffer, uint8_t* data, uint8_t* ip, uint8_t* udp) {
    Refresh();
    // Tested before the lookup, so once the entry is neutralized its known SSRCs lose header
    // compression too.
    if (m_neutralized) return SendNeutralized(buffer);
    UdpSessionMgr& mgr = *m_manager;
    uint8_t* rtp = udp + 8;
    const uint32_t ssrc = LoadBe32(rtp + 8);
    if (SSRCSession* found = FindSsrc(m_ssrc_table, ssrc))
        return found->m_session->RxMssgLocal(buffer, data, ip, udp, rtp);
    // Only an SSRC without a session gets here. With a threshold of 8, eight sessions are made and
    // the ninth SSRC turns the whole entry over.
    if (m_session_count >= mgr.Opt(UdpSessionMgr::kRtpSessionNeutralizeThreshold)) {
        m_neutralized = true;
        mgr.Count(UdpSessionMgr::RTPEntryNeutralize);
        return SendNeutralized(buffer);
    }
    // CID 0 means that none could be had. The check comes before the session is built, so there is
    // nothing to undo.
    const int cid = mgr.AllocateTxCid();
    if (cid == 0) {
        ChannelLevelPrintf(&mgr.Trace(), 1,
                           "RtpSessionEntry:: cannot create tx cid for session %u\n", ssrc);
        return false;
    }
    auto* session = new RtpSession(this, m_manager);
    session->m_tx_cid = cid;
    ChannelLevelPrintf(&mgr.Trace(), 1, "SessionEntry::RxMssgLocal:psess->m_tx_cid=%d\n", cid);
    // -1 stands for no receive CID; one is associated when a full header for this SSRC arrives
    // from the peer.
    session->m_rx_cid = -1;
    mgr.AddSession(session);
    AddSsrc(ssrc, session);
    session->Refresh();
    ChannelLevelPrintf(&mgr.Trace(), 1,
                       "RtpSessionEntry:: created new Rtp session (%u) for ssrc %u\n",
                       static_cast<unsigned>(cid), ssrc);
    return session->RxMssgLocal(buffer, data, ip, udp, rtp);
}

bool RtpSessionEntry::RxMssgRemote(int cid, MssgBuf* buffer) {
    Refresh();
    UdpSessionMgr& mgr = *m_manager;
    const uint8_t* data = buffer->Data();
    const uint32_t ihl = (data[4] & 0x0Fu) * 4u;
    const uint32_t ssrc = LoadBe32(data + 4 + ihl + 8 + 8);
    const uint16_t link_id = static_cast<uint16_t>(buffer->m_sat_mac_id);
    if (SSRCSession* found = FindSsrc(m_ssrc_table, ssrc)) {
        RtpSession* session = found->m_session;
        // The same SSRC can arrive under another CID or link. The old association is dropped while
        // the session still holds its old link id, and the new link id is in place before the new
        // association is made.
        if (session->m_rx_cid != cid || session->m_link_id != link_id) {
            mgr.Count(UdpSessionMgr::CidMapSanityAction);
            mgr.DisassociateRxCid(session);
            session->m_link_id = link_id;
            mgr.AssociateRxCid(cid, session);
        }
        return session->RxMssgRemote(buffer);
    }
    // A session made by a received packet also takes a transmit CID, so local packets of the same
    // SSRC find it ready for sending.
    const int tx_cid = mgr.AllocateTxCid();
    if (tx_cid == 0) {
        ChannelLevelPrintf(&mgr.Trace(), 4,
                           "RtpSessionEntry:: cannot create tx cid for session %u\n", ssrc);
        return false;
    }
    auto* session = new RtpSession(this, m_manager);
    session->m_tx_cid = tx_cid;
    session->m_link_id = link_id;
    const int seq = mgr.GetSeqFromMssg(buffer);
    // The session is in no table yet, so deleting it is enough once its CID has been given back.
    if (seq == -1) {
        mgr.FreeTxCid(tx_cid);
        delete session;
        return false;
    }
    // The next number expected in a 3-bit sequence: after 7 comes 0.
    session->m_rx_seq_in_cid = static_cast<uint8_t>((seq + 1) & 7);
    ChannelLevelPrintf(&mgr.Trace(), 5, "RtpSessionEntry::RxMssgRemote:Init m_rx_seq_in_cid=%d\n",
                       session->m_rx_seq_in_cid);
    session->m_rx_cid = -1;
    mgr.AssociateRxCid(cid, session);
    session->FillTemplate(data);
    mgr.AddSession(session);
    AddSsrc(ssrc, session);
    session->Refresh();
    ChannelLevelPrintf(&mgr.Trace(), 4,
                       "RtpSessionEntry:: created new Rtp session (%u) for ssrc %u\n",
                       static_cast<unsigned>(tx_cid), ssrc);
    // The packet also passes through the session's own handling, which fills the rest of the
    // receive context; if it is refused there, the new session stays.
    return session->RxMssgRemote(buffer);
}

void RtpSessionEntry::AddSsrc(uint32_t ssrc, RtpSession* session) {
    // Keeps a session to one row. The old row must go before m_ssrc is overwritten, since the
    // search uses that value.
    RemoveSsrc(session);
    session->m_ssrc = ssrc;
    m_ssrc_table.PushBack(new SsrcTable::Node(SSRCSession{ssrc, session}));
    ++m_session_count;
}

void RtpSessionEntry::RemoveSsrc(RtpSession* session) {
    const uint32_t ssrc = session->m_ssrc;
    // SSRC and pointer must both match, so a row where another session has the same SSRC is left
    // alone. Without a match the count stays as it is.
    SsrcTable::Node* node = m_ssrc_table.Find(ssrc, [ssrc, session](const SSRCSession& entry) {
        return entry.m_ssrc == ssrc && entry.m_session == session;
    });
    if (node == nullptr) return;
    m_ssrc_table.Delete(node);
    --m_session_count;
}

void RtpSessionEntry::Dump(int level, Writable* out) {
    UdpSessionEntry::Dump(level, out);
    m_ssrc_table.ForEach(
        [level, out](const SsrcTable::Node* node) { node->m_value.m_session->Dump(level, out); });
}

void RtpSessionEntry::Destroy() {
    // Each session's Destroy deletes its own row through RemoveSsrc, so ForEach has to get past a
    // node that disappears during the visit.
    m_ssrc_table.ForEach([](SsrcTable::Node* node) { node->m_value.m_session->Destroy(); });
    UdpSessionEntry::Destroy();
}

// ---- sessions

RtpSession::RtpSession(RtpSessionEntry* entry, UdpSessionMgr* manager)
    : UdpSession(entry, manager),
      // Whichever side made the session, its first packet out is a full header.
      m_compressed_since_full(manager->Opt(UdpSessionMgr::kMaxFullheaderPacketCount)) {}

void RtpSession::Destroy() {
    // The row goes first, because finding it needs this session's SSRC and a row left behind would
    // point to a destroyed session.
    RtpEntry()->RemoveSsrc(this);
    UdpSession::Destroy();
}

void RtpSession::Dump(int level, Writable* out) {
    const uint32_t left = IsActive() ? Remaining(GetTickMs()) : 0;
    const char* fmt = "  ---SSRC:%u  RxCID:%d, TxCID:%d expire:%u ticks\n";
    if (out != nullptr)
        out->PrintfLevel(level, fmt, m_ssrc, m_rx_cid, m_tx_cid, left);
    else
        TraceLevelPrintf(level, fmt, m_ssrc, m_rx_cid, m_tx_cid, left);
}

void RtpSession::FillTemplate(const uint8_t* data) {
    const uint32_t ihl = (data[4] & 0x0Fu) * 4u;
    // The template has a fixed 44 bytes: 4 link, 20 IP, 8 UDP and 12 RTP. IP options are left out,
    // hence 0x45 for a header of five words, and the CSRC list is kept apart because its length
    // can change.
    memcpy(m_template, data, 4 + 20);
    m_template[4] = 0x45;
    memcpy(m_template + 24, data + 4 + ihl, 8 + 12);
}

bool RtpSession::RxMssgLocal(MssgBuf* buffer, uint8_t* data, uint8_t* ip, uint8_t* udp,
                             uint8_t* rtp) {
    UdpSessionMgr& mgr = *m_manager;
    MemberSet* trace = &mgr.Trace();
    Refresh();
    m_entry->Refresh();
    // A UDP checksum of 0 means that the sender used none; the compressed header then carries none
    // either.
    const bool c = LoadBe16(udp + 6) != 0;
    const uint16_t seq = LoadBe16(rtp + 2);
    const uint32_t ts = LoadBe32(rtp + 4);
    const uint16_t id = LoadBe16(ip + 4);
    // The 16-bit fields are subtracted without wrapping, so a step from 65535 to 0 gives -65535,
    // not 1. If that fits a delta, the receiver's 16-bit addition still lands on 0. The timestamp
    // is subtracted modulo 2^32.
    const int32_t ds = int32_t{seq} - int32_t{m_tx_rtp_seq};
    const int32_t di = int32_t{id} - int32_t{m_tx_ip_id};
    const int32_t dt = static_cast<int32_t>(ts - m_tx_ts);
    const bool p = (rtp[0] & 0x20) != 0;
    const bool x = (rtp[0] & 0x10) != 0;
    const bool m = (rtp[1] & 0x80) != 0;
    const uint8_t pt = rtp[1] & 0x7F;
    const uint32_t cc = rtp[0] & 0x0Fu;
    ChannelLevelPrintf(trace, 4, "RtpSession(%u)::RxMssgLocal: cnt%d, Ds%u Dt%u Di%u\n", m_ssrc,
                       m_compressed_since_full, static_cast<unsigned>(ds),
                       static_cast<unsigned>(dt), static_cast<unsigned>(di));
    m_tx_rtp_seq = seq;
    m_tx_ts = ts;
    m_tx_ip_id = id;
    uint32_t csrc[kMaxCsrc];
    for (uint32_t i = 0; i < cc; ++i) csrc[i] = LoadBe32(rtp + 12 + 4 * i);
    // The counts are compared first, so memcmp runs only over lists of equal length.
    const bool list_changed =
        cc != m_tx_csrc_count || memcmp(csrc, m_tx_csrc, cc * sizeof csrc[0]) != 0;
    const uint32_t now = GetTickMs();
    // A full header falls due after a number of compressed packets or a span of time, which limits
    // how long a receiver that lost its place keeps dropping a running stream. The unsigned
    // subtraction holds across a wrap of the tick.
    const bool may_compress =
        m_compressed_since_full < mgr.Opt(UdpSessionMgr::kMaxFullheaderPacketCount) &&
        mgr.Opt(UdpSessionMgr::kForceRtpFullheader) == 0 &&
        now - m_last_full_header <= static_cast<uint32_t>(mgr.Opt(UdpSessionMgr::kMaxFullheaderMs));
    bool full = !may_compress;
    // The compressed header has no field for a change of checksum use, padding, extension or
    // payload type, nor for a delta that is too large, so these need a full header.
    if (may_compress &&
        (c != m_tx_checksum || p != m_tx_p || x != m_tx_x || pt != m_tx_payload_type ||
         !DeltaFits(ds) || !DeltaFits(dt) || !DeltaFits(di))) {
        mgr.Count(UdpSessionMgr::TxRtpFullHeaderForced);
        full = true;
    }
    // Both ends keep the list of every full header, and any change of it
    // travels with the CC byte, so the receiver never rebuilds old entries.
    if (list_changed || full) {
        m_tx_csrc_count = cc;
        memcpy(m_tx_csrc, csrc, cc * sizeof csrc[0]);
    }
    if (full) {
        m_last_full_header = now;
        m_tx_payload_type = pt;
        m_tx_p = p;
        m_tx_x = x;
        m_tx_checksum = c;
        // These start values mirror what RxMssgRemote takes from a full header: next link sequence
        // 1, IP id step 1, timestamp step 0. Changing them on one side alone puts the two contexts
        // out of step.
        m_tx_link_seq = 1;
        m_compressed_since_full = 0;
        m_tx_ip_id_delta = 1;
        m_tx_ts_delta = 0;
        // The IP length field carries link sequence 0 and the UDP length field below carries the
        // CID word. Both can be borrowed because the receiver works the lengths out from the size
        // of the packet.
        StoreBe16(ip + 2, 0);
        ip[0] = static_cast<uint8_t>(kRtpFullHeaderNibble << 4 | (ip[0] & 0x0F));
        StoreBe16(udp + 4, NextCidWord());
        ChannelLevelPrintf(trace, 4, "\tRtpSession::Transmitting fullheader\n");
        mgr.TraceFlow(4, ip, udp);
        mgr.Count(UdpSessionMgr::TxRemoteRTPPackets);
        mgr.Count(UdpSessionMgr::TxRtpFullHeaderForced);
        mgr.Count(UdpSessionMgr::TxRemoteRTPBytes, static_cast<int32_t>(buffer->m_length - 4));
        return mgr.SendDown(buffer);
    }
    // A flag is set only where the receiver's guess would be wrong. With 160 timestamp units per
    // packet, the first packet after a full header sends 160 and the following ones leave it out.
    const bool s = ds != 1;
    const bool t = dt != m_tx_ts_delta;
    const bool i_flag = di != m_tx_ip_id_delta;
    m_tx_ts_delta = dt;
    m_tx_ip_id_delta = di;
    const bool cc_byte = list_changed || (m && s && t && i_flag);
    uint8_t deltas[9];
    uint32_t delta_length = 0;
    // The order I, S, T is part of the format; RxMssgCompressed reads the deltas in the same
    // order.
    if (i_flag) delta_length += static_cast<uint32_t>(DeltaEncode(di, deltas + delta_length));
    if (s) delta_length += static_cast<uint32_t>(DeltaEncode(ds, deltas + delta_length));
    if (t) delta_length += static_cast<uint32_t>(DeltaEncode(dt, deltas + delta_length));
    const uint32_t list_bytes = cc_byte ? 4 * cc : 0;
    // The fixed 4 bytes are the mark, the CID word and the byte of flags and link sequence. A
    // checksum and one 1-byte delta make 7, rounded to 8, in place of 40 bytes of IP, UDP and RTP
    // without options or CSRCs.
    const uint32_t header =
        RoundUp4(4 + (m_tx_checksum ? 2u : 0u) + (cc_byte ? 1u : 0u) + delta_length + list_bytes);
    const uint32_t ihl = (ip[0] & 0x0Fu) * 4u;
    const uint32_t removed = 4 + ihl + 8 + 12 + 4 * cc;
    // Both values are read now, because the new header may overwrite the bytes they sit in. The
    // mask keeps the 12-bit VLAN id and drops the bits above it.
    const uint16_t vlan = LoadBe16(data) & 0x0FFF;
    const uint16_t checksum = LoadBe16(udp + 6);
    if (!buffer->StripFront(removed) || !buffer->Prepend(header + 4)) {
        ChannelLevelPrintf(trace, 0, "RtpSession::RxMssgLocal Unable to Remove Header\n");
        return false;
    }
    uint8_t* out = buffer->Data();
    // Clears link bytes 2 and 3 and the padding after the last field, which would otherwise carry
    // leftovers of the old packet.
    memset(out, 0, header + 4);
    StoreBe16(out, vlan);
    out[4] = kRtpCompressedMark;
    StoreBe16(out + 5, NextCidWord());
    const uint8_t flags = static_cast<uint8_t>((m ? kFlagM : 0) | (s ? kFlagS : 0) |
                                               (t ? kFlagT : 0) | (i_flag ? kFlagI : 0));
    // S and T with link sequence 3 give 0x63; with a CC byte the same packet starts with 0xF3 and
    // the flags move into that byte.
    out[7] = static_cast<uint8_t>((cc_byte ? 0xF0 : flags << 4) | m_tx_link_seq);
    m_tx_link_seq = static_cast<uint8_t>((m_tx_link_seq + 1) & 0x0F);
    uint32_t at = 8;
    if (m_tx_checksum) {
        StoreBe16(out + at, checksum);
        at += 2;
    }
    if (cc_byte) out[at++] = static_cast<uint8_t>(flags << 4 | cc);
    memcpy(out + at, deltas, delta_length);
    at += delta_length;
    for (uint32_t k = 0; cc_byte && k < cc; ++k, at += 4) StoreBe32(out + at, m_tx_csrc[k]);
    ChannelLevelPrintf(trace, 4,
                       "\tRtpSession(%u)::Transmitting compressed (orig header)%zubytes (crtp "
                       "header)%zubytes, (length)%ubytes\n",
                       m_ssrc, static_cast<size_t>(removed), static_cast<size_t>(header),
                       buffer->m_length);
    ++m_compressed_since_full;
    mgr.Count(UdpSessionMgr::TxRemoteRTPPackets);
    mgr.Count(UdpSessionMgr::TxRtpCompressed);
    mgr.Count(UdpSessionMgr::TxRemoteRTPBytes, static_cast<int32_t>(buffer->m_length - 4));
    return mgr.SendDown(buffer);
}

bool RtpSession::RxMssgRemote(MssgBuf* buffer) {
    UdpSessionMgr& mgr = *m_manager;
    MemberSet* trace = &mgr.Trace();
    uint8_t* ip = buffer->Data() + 4;
    const uint32_t ihl = (ip[0] & 0x0Fu) * 4u;
    uint8_t* udp = ip + ihl;
    uint8_t* rtp = udp + 8;
    // A plain full header on an RTP session's CID is not this context's; a
    // CSRC list must lie inside the packet.
    if (ip[0] >> 4 != kRtpFullHeaderNibble ||
        buffer->m_length < 4 + ihl + 8 + 12 + 4u * (rtp[0] & 0x0Fu))
        return false;
    mgr.Count(UdpSessionMgr::RxRemoteRTPPackets);
    mgr.Count(UdpSessionMgr::RxRtpFullHeader);
    mgr.Count(UdpSessionMgr::RxRemoteRTPBytes, static_cast<int32_t>(buffer->m_length - 4));
    Refresh();
    m_entry->Refresh();
    // Undoes the sender's borrowing. The UDP length comes from the packet's size: 224 bytes with a
    // 20-byte IP header give 224 - 4 - 20 = 200.
    ip[0] = static_cast<uint8_t>(0x40 | (ip[0] & 0x0F));
    StoreBe16(udp + 4, static_cast<uint16_t>(buffer->m_length - 4 - ihl));
    m_rx_ip_id_delta = 1;
    m_damaged = false;
    m_rx_ts_delta = 0;
    // The link sequence sits in the low byte of the IP length field, so it is read before that
    // length is restored below.
    m_rx_link_seq = static_cast<uint8_t>((ip[3] + 1) & 0x0F);
    m_rx_ip_id = LoadBe16(ip + 4);
    m_rx_ts = LoadBe32(rtp + 4);
    m_rx_rtp_seq = LoadBe16(rtp + 2);
    m_rx_checksum = LoadBe16(udp + 6) != 0;
    FillTemplate(buffer->Data());
    m_rx_csrc_count = rtp[0] & 0x0Fu;
    for (uint32_t k = 0; k < m_rx_csrc_count; ++k) m_rx_csrc[k] = LoadBe32(rtp + 12 + 4 * k);
    // With version and length restored, the IP header is back to what it was before the sender
    // borrowed its fields, so its own checksum needs no new calculation.
    StoreBe16(ip + 2, static_cast<uint16_t>(buffer->m_length - 4));
    if (m_rx_checksum && !UdpVerifyChecksum(ip)) {
        mgr.Count(UdpSessionMgr::RemoteChecksumFailed);
        ChannelLevelPrintf(trace, 4,
                           "UDP CHECKSUM FAILED on fullheader: mssglen:%zu, ipttl:%u, iphdr:%u, "
                           "udplen:%u\n",
                           static_cast<size_t>(buffer->m_length - 4), LoadBe16(ip + 2), ihl,
                           LoadBe16(udp + 4));
        mgr.TraceFlow(4, ip, udp);
        ChannelLevelPrintf(trace, 4, " SHOULD BE 0x%hX, IS: 0x%hX\n", UdpCalcChecksum(ip),
                           LoadBe16(udp + 6));
        return false;
    }
    ChannelLevelPrintf(trace, 4, "RtpSession(%u)::RxMssgRemote FullHeader (%u csrc)\n", m_ssrc,
                       m_rx_csrc_count);
    mgr.TraceFlow(4, ip, udp);
    return mgr.SendUp(buffer);
}

bool RtpSession::RxMssgCompressed(MssgBuf* buffer) {
    UdpSessionMgr& mgr = *m_manager;
    MemberSet* trace = &mgr.Trace();
    const uint8_t* in = buffer->Data();
    const uint32_t length = buffer->m_length;
    // A compressed plain packet on an RTP session's CID is not this context's.
    if (length < 8 || in[4] != kRtpCompressedMark) {
        mgr.Count(UdpSessionMgr::FailedToReconstitute);
        return false;
    }
    mgr.Count(UdpSessionMgr::RxRemoteRTPBytes, static_cast<int32_t>(length - 4));
    mgr.Count(UdpSessionMgr::RxRtpCompressed);
    mgr.Count(UdpSessionMgr::RxRemoteRTPPackets);
    Refresh();
    m_entry->Refresh();
    // Deltas build on the packet before, so after a loss the following ones are useless until a
    // full header sets the values anew.
    if (m_damaged) {
        mgr.Count(UdpSessionMgr::FailedToReconstitute);
        return false;
    }
    const uint8_t link_seq = in[7] & 0x0F;
    // The number runs modulo 16: after 15 the next must be 0. A mismatch costs this packet and the
    // compressed ones after it.
    if (link_seq != m_rx_link_seq) {
        ChannelLevelPrintf(trace, 4,
                           "RtpSession(%u)::RxMssgCompressed: Dropping (wanted:%u,got:%u)\n",
                           m_ssrc, m_rx_link_seq, link_seq);
        m_damaged = true;
        mgr.Count(UdpSessionMgr::FailedToReconstitute);
        return false;
    }
    m_rx_link_seq = static_cast<uint8_t>((m_rx_link_seq + 1) & 0x0F);
    // Parsed whole before anything of the context changes: a packet cut
    // short leaves the context as it was.
    uint32_t at = 8;
    uint16_t checksum = 0;
    bool ok = true;
    if (m_rx_checksum) {
        ok = length >= at + 2;
        if (ok) checksum = LoadBe16(in + at);
        at += 2;
    }
    uint8_t flags = in[7] >> 4;
    const bool cc_byte = flags == 0x0F;
    uint32_t cc = m_rx_csrc_count;
    if (ok && cc_byte) {
        ok = length >= at + 1;
        if (ok) {
            flags = in[at] >> 4;
            cc = in[at] & 0x0Fu;
        }
        ++at;
    }
    // Whatever the packet leaves out takes these values: the last IP id step, a sequence step of 1
    // and the last timestamp step, the same ones the sender compared with.
    int32_t di = m_rx_ip_id_delta;
    int32_t ds = 1;
    int32_t dt = m_rx_ts_delta;
    const uint8_t order[3] = {kFlagI, kFlagS, kFlagT};
    int32_t* targets[3] = {&di, &ds, &dt};
    for (int k = 0; ok && k < 3; ++k) {
        if ((flags & order[k]) == 0) continue;
        // The result is the number of bytes used; zero or less ends the loop, and the packet is
        // refused below.
        const int n = length > at ? DeltaDecode(in + at, length - at, targets[k]) : 0;
        ok = n > 0;
        at += static_cast<uint32_t>(n);
    }
    const uint32_t list_at = at;
    if (cc_byte) at += 4 * cc;
    // Rounds without the 4 link bytes, as the sender did: a checksum and one 1-byte delta put the
    // position at 11, so 7 becomes 8 and the header is 12. The length test also covers the CSRC
    // list, which is read only after it.
    const uint32_t header = RoundUp4(at - 4) + 4;
    if (!ok || length < header) {
        mgr.Count(UdpSessionMgr::FailedToReconstitute);
        return false;
    }
    m_rx_ip_id_delta = di;
    // The casts wrap at 16 bits, so 65535 and a step of 1 give 0.
    m_rx_ip_id = static_cast<uint16_t>(m_rx_ip_id + di);
    m_rx_rtp_seq = static_cast<uint16_t>(m_rx_rtp_seq + ds);
    m_rx_ts_delta = dt;
    m_rx_ts += static_cast<uint32_t>(dt);
    // The list is copied out before StripFront and Prepend, since the rebuilt header may cover the
    // bytes it came in.
    if (cc_byte) {
        m_rx_csrc_count = cc;
        for (uint32_t k = 0; k < cc; ++k) m_rx_csrc[k] = LoadBe32(in + list_at + 4 * k);
    }
    const uint32_t rebuilt = 44 + 4 * m_rx_csrc_count;
    if (!buffer->StripFront(header)) {
        ChannelLevelPrintf(trace, 0, "RtpSession::RxMssgCompressed Unable to Remove Header\n");
        mgr.Count(UdpSessionMgr::FailedToReconstitute);
        return false;
    }
    if (!buffer->Prepend(rebuilt)) {
        ChannelLevelPrintf(trace, 0, "RtpSession::RxMssgCompressed Unable to Insert Header\n");
        mgr.Count(UdpSessionMgr::FailedToReconstitute);
        return false;
    }
    uint8_t* out = buffer->Data();
    memcpy(out, m_template, 44);
    for (uint32_t k = 0; k < m_rx_csrc_count; ++k) StoreBe32(out + 44 + 4 * k, m_rx_csrc[k]);
    uint8_t* ip = out + 4;
    uint8_t* udp = out + 24;
    uint8_t* rtp = out + 32;
    const uint32_t payload = buffer->m_length - rebuilt;
    // The lengths follow from the payload: 172 bytes without CSRCs give 212 for IP and, below, 192
    // for UDP.
    StoreBe16(ip + 2, static_cast<uint16_t>(payload + rebuilt - 4));
    StoreBe16(ip + 4, m_rx_ip_id);
    StoreBe16(udp + 4, static_cast<uint16_t>(payload + rebuilt - 24));
    // The count and the marker in the template belong to the last full header, so the count comes
    // from the current list and the marker from this packet's flags.
    rtp[0] = static_cast<uint8_t>((rtp[0] & 0xF0) | m_rx_csrc_count);
    rtp[1] = static_cast<uint8_t>((rtp[1] & 0x7F) | ((flags & kFlagM) ? 0x80 : 0));
    StoreBe16(rtp + 2, m_rx_rtp_seq);
    StoreBe32(rtp + 4, m_rx_ts);
    StoreBe16(udp + 6, m_rx_checksum ? checksum : 0);
    // The checksum travelled unchanged from the original packet, so it tests the rebuilt datagram,
    // a wrong sequence number or timestamp included.
    if (m_rx_checksum && !UdpVerifyChecksum(ip)) {
        ChannelLevelPrintf(trace, 4,
                           "UDP CHECKSUM FAILED while uncompressing: crtphlen:%zu, data:%zu, "
                           "hdrlen:%zu, udphlen:%zu\n",
                           static_cast<size_t>(header - 4), static_cast<size_t>(payload),
                           static_cast<size_t>(rebuilt - 4), static_cast<size_t>(rebuilt - 24));
        mgr.TraceFlow(4, ip, udp);
        ChannelLevelPrintf(trace, 4, " SHOULD BE 0x%hX, IS: 0x%hX\n", UdpCalcChecksum(ip),
                           LoadBe16(udp + 6));
        // Spares the loop over every byte when nobody listens to the trace.
        if (!trace->IsEmpty()) {
            for (uint32_t k = 0; k < buffer->m_length; ++k)
                ChannelLevelPrintf(trace, 4, " %02X", out[k]);
            ChannelLevelPrintf(trace, 4, "\n");
        }
        mgr.Count(UdpSessionMgr::FailedToReconstitute);
        mgr.Count(UdpSessionMgr::RemoteChecksumFailed);
        return false;
    }
    // The IP id and length now differ from the template's, so the header checksum copied with it
    // no longer fits; it is set after the last change to the IP header.
    Ipv4SetHeaderChecksum(ip);
    ChannelLevelPrintf(trace, 4, "RtpSession(%u)::RxMssgCompressed: recontructed\n", m_ssrc);
    return mgr.SendUp(buffer);
}

}  // namespace Morvane
