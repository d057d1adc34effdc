/*
 * Compresses plain UDP headers on the way down, rebuilds them on the way up, and keeps the
 * sequence window that puts received packets back in order. Going down, a session sends either a
 * full header that teaches the far side the context, or a short one with a CID word, the checksum
 * and the change in IP ID. Going up, Reorder passes packets in sequence to Deliver, which picks
 * the full or the compressed path. Rebuilding needs an earlier full header, the source of
 * template, IP ID and checksum flag. Packet handlers return true once the buffer is dealt with,
 * false when the caller must release it.
 */
#include <cstring>

#include "accel/udp/udp_session_mgr.h"
#include "foundation/core/byte_order.h"
#include "foundation/core/mssg_buf.h"
#include "foundation/loop/tick.h"
#include "foundation/net/checksum.h"

namespace Morvane {

namespace {

constexpr const char kPushUp[] = "UdpSessionMgr::PushUp";
constexpr const char kLocal[] = "UdpHdrCompSession::RxMssgLocal";

uint32_t RoundUp4(uint32_t n) { return (n + 3u) & ~3u; }

}  // namespace

// ---- delta code

int DeltaEncode(int32_t d, uint8_t* out) {
    // The top bits of the first byte give the length: below 0x80 one byte, 10 two bytes, 11 three.
    // Each negative range uses codes that the positive numbers of the same length leave free,
    // because smaller numbers already have a shorter form.
    if (d >= 0 && d <= 127) {
        out[0] = static_cast<uint8_t>(d);
        return 1;
    }
    if (d >= -128 && d <= -1) {
        // -1 goes out as 80 7F and -128 as 80 00.
        out[0] = 0x80;
        out[1] = static_cast<uint8_t>(d & 0x7F);
        return 2;
    }
    if (d >= 128 && d <= 16383) {
        out[0] = static_cast<uint8_t>(0x80 | (d >> 8));
        out[1] = static_cast<uint8_t>(d & 0xFF);
        return 2;
    }
    if (d >= kDeltaMin && d <= -129) {
        // -129 becomes 16255 and goes out as C0 3F 7F. The result stays below 0x3F80, which is how
        // DeltaDecode tells it from a positive value such as 16384, sent as C0 40 00.
        const int32_t v = d + 16384;
        out[0] = 0xC0;
        out[1] = static_cast<uint8_t>((v >> 8) & 0x3F);
        out[2] = static_cast<uint8_t>(v & 0xFF);
        return 3;
    }
    if (d >= 16384 && d <= kDeltaMax) {
        out[0] = static_cast<uint8_t>(0xC0 | ((d >> 16) & 0x3F));
        out[1] = static_cast<uint8_t>((d >> 8) & 0xFF);
        out[2] = static_cast<uint8_t>(d & 0xFF);
        return 3;
    }
    // Zero means that d has no code. RxMssgLocal asks DeltaFits beforehand and falls back to a
    // full header.
    return 0;
}

int DeltaDecode(const uint8_t* in, uint32_t length, int32_t* value) {
    // The result is the number of bytes used, or 0 when the input ends inside the code; value is
    // then left untouched.
    if (length < 1) return 0;
    const uint8_t first = in[0];
    if (first < 0x80) {
        *value = first;
        return 1;
    }
    if ((first & 0xC0) == 0x80) {
        if (length < 2) return 0;
        // 80 7F gives 127, which is below 0x80 and so means -1; 80 80 gives 128 and stands as it
        // is.
        const int32_t v = (first & 0x3F) << 8 | in[1];
        *value = v < 0x80 ? v - 0x80 : v;
        return 2;
    }
    if (length < 3) return 0;
    const int32_t v = (first & 0x3F) << 16 | in[1] << 8 | in[2];
    *value = v < 0x3F80 ? v - 0x4000 : v;
    return 3;
}

// ---- the session base and its window

UdpSession::UdpSession(UdpSessionEntry* entry, UdpSessionMgr* manager)
    : Timer::Oneshot("UdpSession"),
      m_entry(entry),
      m_manager(manager),
      m_last_full_header(GetTickMs()) {
    SetManager(manager);
}

UdpSession::~UdpSession() {
    // Packets still waiting in the window belong to the session and are released with it.
    for (MssgBuf*& slot : m_slots) {
        if (slot != nullptr) MssgBuf::Release(slot, "Delete UdpSession");
        slot = nullptr;
    }
    // Null by now if RemoveSession or the manager's destructor has deleted the node, which
    // prevents a second delete.
    delete m_list_node;
}

// The plain UDP handlers below restart the entry's timer, not this one, and the entry takes its
// session down with it.
void UdpSession::OnTimeout(uint32_t) {
    m_manager->Count(UdpSessionMgr::SessionsTimedOut);
    Destroy();
}

void UdpSession::Destroy() {
    Deactivate();
    // The mapping is found through m_rx_cid and m_link_id, so it is undone while the session is
    // intact. If it stayed, the next packet on that CID would reach a deleted session.
    m_manager->DisassociateRxCid(this);
    m_manager->FreeTxCid(m_tx_cid);
    m_manager->RemoveSession(this);
    delete this;
}

void UdpSession::Refresh() {
    Start(static_cast<uint32_t>(m_manager->Opt(UdpSessionMgr::kSessionTimeoutMs)));
}

void UdpSession::Dump(int level, Writable* out) {
    const uint32_t left = IsActive() ? Remaining(GetTickMs()) : 0;
    const char* fmt = " RxCID:%u, TxCID:%u expire:%u ticks\n";
    if (out != nullptr)
        out->PrintfLevel(level, fmt, static_cast<unsigned>(m_rx_cid),
                         static_cast<unsigned>(m_tx_cid), left);
    else
        TraceLevelPrintf(level, fmt, static_cast<unsigned>(m_rx_cid),
                         static_cast<unsigned>(m_tx_cid), left);
}

uint16_t UdpSession::NextCidWord() {
    // The receiver reads the sequence from the top three bits and the CID from the low thirteen:
    // sequence 5 on CID 3 is 0xA003. Each call uses up a number, and one that is taken but not
    // sent looks like a loss to the far window.
    const uint16_t word = CidWord(m_tx_seq, m_tx_cid);
    m_tx_seq = static_cast<uint8_t>((m_tx_seq + 1) & 7);
    return word;
}

void UdpSession::Deliver(MssgBuf* buffer) {
    // Byte 4 is the first one behind the four-byte stack prefix. Reorder has already had
    // GetSeqFromMssg prove that it exists.
    const uint8_t version = buffer->Data()[4] >> 4;
    const bool full = version == kRtpFullHeaderNibble || version == kUdpFullHeaderNibble;
    if (!(full ? RxMssgRemote(buffer) : RxMssgCompressed(buffer)))
        MssgBuf::Release(buffer, kPushUp);
}

void UdpSession::ClearSlot(uint8_t seq) {
    MssgBuf*& slot = m_slots[seq & 7];
    if (slot != nullptr) MssgBuf::Release(slot, "UdpSession::Reorder - stale");
    slot = nullptr;
}

void UdpSession::ReleaseWaiting(const char* releaser) {
    // Drops the waiting packets undelivered, for the case where the numbering they were held
    // against no longer applies.
    for (MssgBuf*& slot : m_slots) {
        if (slot != nullptr) MssgBuf::Release(slot, releaser);
        slot = nullptr;
    }
}

void UdpSession::Reorder(MssgBuf* buffer) {
    // The buffer is taken over in every case: delivered, kept in a slot or released. Sequence
    // numbers run modulo 8; up to three positions ahead of the expected one counts as early, and a
    // greater distance moves the window.
    const int s = m_manager->GetSeqFromMssg(buffer);
    MemberSet* trace = &m_manager->Trace();
    if (s == -1) {
        ChannelLevelPrintf(trace, 1, "UdpSession::Reorder: cur_seq==-1, return\n");
        MssgBuf::Release(buffer, "UdpSession::Reorder");
        return;
    }
    uint8_t e = m_rx_seq_in_cid;
    if (s == e) {
        // The expected position is set before each delivery, so a session
        // reached again from inside one sees the window as it stands.
        ClearSlot(e);
        m_rx_seq_in_cid = static_cast<uint8_t>((e + 1) & 7);
        Deliver(buffer);
        // Packets held behind the one that just arrived follow at once, up to the first gap. With
        // 2 expected and 3 and 4 held, the arrival of 2 delivers all three and leaves 5 expected.
        for (;;) {
            e = m_rx_seq_in_cid;
            MssgBuf* held = m_slots[e];
            if (held == nullptr) break;
            // Emptied before delivery, so that the slot no longer points to a buffer the handler
            // may give away.
            m_slots[e] = nullptr;
            m_rx_seq_in_cid = static_cast<uint8_t>((e + 1) & 7);
            Deliver(held);
        }
        return;
    }
    ChannelLevelPrintf(trace, 5,
                       "UdpSession::Reorder: receive out of order mssg,cur new mssg=%d,expect %d\n",
                       s, e);
    // The same number came twice before its turn; the newer packet replaces the held one.
    if (m_slots[s] != nullptr) {
        MssgBuf::Release(m_slots[s], "UdpSession::Reorder - collision");
        m_manager->Count(UdpSessionMgr::num_collision_oos);
    } else {
        m_manager->Count(UdpSessionMgr::num_oos);
    }
    m_slots[s] = buffer;
    // Expecting 2 and receiving 4 gives a distance of 2, so 4 waits. A late packet cannot be told
    // from one far ahead: expecting 3 and receiving 2 gives 7, and the window moves.
    if (((s - e) & 7) <= 3) return;
    ClearSlot(e);
    e = static_cast<uint8_t>((e + 1) & 7);
    m_rx_seq_in_cid = e;
    // Moves on until s is at most three ahead and the next position is empty, or until s itself
    // has been delivered. With 0 expected, no packets held and s = 5, position 0 is given up, 1 is
    // counted as lost and the walk stops at 2 with 5 held, because 2, 3 and 4 may still come.
    for (;;) {
        if ((((s - e) & 7) <= 3 && m_slots[e] == nullptr) || e == ((s + 1) & 7)) break;
        MssgBuf* held = m_slots[e];
        m_slots[e] = nullptr;
        m_rx_seq_in_cid = static_cast<uint8_t>((e + 1) & 7);
        if (held == nullptr) {
            m_manager->Count(UdpSessionMgr::num_lost);
        } else {
            Deliver(held);
            m_manager->Count(UdpSessionMgr::num_accepted_oos);
        }
        e = m_rx_seq_in_cid;
    }
}

// ---- plain UDP sessions

UdpHdrCompSession::UdpHdrCompSession(UdpSessionEntry* entry, UdpSessionMgr* manager)
    : UdpSession(entry, manager),
      // Whichever side made the session, its first packet out is a full
      // header: the far side knows no context for its CID before one.
      m_compressed_since_full(manager->Opt(UdpSessionMgr::kMaxFullheaderPacketCount)) {}

void UdpHdrCompSession::FillTemplate(const uint8_t* data) {
    // IP options are left out, so the template has a fixed layout of 4 + 20 + 8 bytes. With a
    // 24-byte IP header, the UDP header is read at offset 28 and stored at 24, and 0x45 states the
    // shorter header. Lengths, IP ID and checksums are overwritten at each rebuild.
    const uint32_t ihl = (data[4] & 0x0Fu) * 4u;
    memcpy(m_template, data, 4 + 20);
    m_template[4] = 0x45;
    memcpy(m_template + 24, data + 4 + ihl, 8);
}

bool UdpHdrCompSession::RxMssgLocal(MssgBuf* buffer, uint8_t* data, uint8_t* ip, uint8_t* udp) {
    UdpSessionMgr& mgr = *m_manager;
    MemberSet* trace = &mgr.Trace();
    const uint16_t id = LoadBe16(ip + 4);
    // A signed difference that is not reduced modulo 65536: going from 65535 to 0 gives -65535,
    // and DeltaFits decides whether it can be sent.
    const int32_t d = int32_t{id} - int32_t{m_tx_ip_id};
    m_tx_ip_id = id;
    const bool c = LoadBe16(udp + 6) != 0;
    ChannelLevelPrintf(trace, 4, "UdpHdrCompSession::RxMssgLocal\n");
    mgr.TraceFlow(4, ip, udp);
    const uint32_t now = GetTickMs();
    // With the defaults, at most 16 compressed packets follow a full header, and one older than 10
    // seconds is renewed, so a far side that missed it can recover. The unsigned subtraction stays
    // right when the tick counter wraps.
    const bool may_compress =
        m_compressed_since_full < mgr.Opt(UdpSessionMgr::kMaxFullheaderPacketCount) &&
        mgr.Opt(UdpSessionMgr::kForceUdpFullheader) == 0 &&
        now - m_last_full_header <= static_cast<uint32_t>(mgr.Opt(UdpSessionMgr::kMaxFullheaderMs));
    bool full = !may_compress;
    // The far side looks for the two checksum bytes or not according to the last full header, so a
    // change has to be announced by a new one.
    if (may_compress && (c != m_tx_checksum || !DeltaFits(d))) {
        mgr.Count(UdpSessionMgr::TxUdpFullHeaderForced);
        full = true;
    }
    const bool payload_comp = mgr.Opt(UdpSessionMgr::kPayloadComp) != 0;
    if (full) {
        m_last_full_header = now;
        m_tx_checksum = c;
        m_compressed_since_full = 0;
        ip[0] = static_cast<uint8_t>(kUdpFullHeaderNibble << 4 | (ip[0] & 0x0F));
        // The UDP length field carries the CID word, and RxMssgRemote works the length out again
        // from the buffer. That is possible because the manager sends datagrams whose lengths do
        // not match the buffer through Bypass.
        StoreBe16(udp + 4, NextCidWord());
        ChannelLevelPrintf(trace, 4,
                           "UdpHdrCompSession::RxMssgLocal: Transmitting fullheader version=%d "
                           "cid=%d\n",
                           kUdpFullHeaderNibble, m_tx_cid);
        // A failed Wrap has released the buffer, so the answer is true; false would make the
        // manager release it again.
        if (payload_comp && !mgr.Wrap(buffer, 32, true,
                                      {"UdpHdrCompSession::RxMssgLocal: failed to strip header\n",
                                       "UdpHdrCompSession::RxMssgLocal: compression failed\n",
                                       "UdpHdrCompSession::RxMssgLocal: failed to insert header\n",
                                       kLocal, "UdpHdrCompsession::RxMssgLocal"}))
            return true;
        mgr.Count(UdpSessionMgr::TxUdpFullHeaderForced);
        return mgr.SendDown(buffer);
    }
    uint8_t code[3];
    const int n = DeltaEncode(d, code);
    // Counted from behind the prefix: mark 1, CID word 2, a zero byte, the checksum if there is
    // one, then the delta. With a checksum and a delta of 1 this is 7, padded to 8, so 12 bytes
    // with the prefix take the place of 32.
    const uint32_t h = 4 + (m_tx_checksum ? 2u : 0u) + static_cast<uint32_t>(n);
    const uint32_t padded = RoundUp4(h);
    const uint32_t ihl = (ip[0] & 0x0Fu) * 4u;
    const uint32_t removed = 4 + ihl + 8;
    // Read now, because StripFront takes away the bytes that data and udp point to.
    const uint16_t vlan = LoadBe16(data) & 0x0FFF;
    const uint16_t checksum = LoadBe16(udp + 6);
    if (!buffer->StripFront(removed) || !buffer->Prepend(padded + 4)) {
        ChannelLevelPrintf(trace, 3, "UdpHdrCompSession::RxMssgLocal: compression failed A\n");
        MssgBuf::Release(buffer, kLocal);
        return true;
    }
    uint8_t* out = buffer->Data();
    // Byte 7 and the padding are not written afterwards, so this is what makes them zero.
    memset(out, 0, padded + 4);
    StoreBe16(out, vlan);
    out[4] = kUdpCompressedMark;
    // The number is taken after strip and prepend have succeeded, so a failure there leaves no gap
    // in the sequence.
    StoreBe16(out + 5, NextCidWord());
    uint32_t at = 8;
    if (m_tx_checksum) {
        StoreBe16(out + at, checksum);
        at += 2;
    }
    memcpy(out + at, code, static_cast<size_t>(n));
    ChannelLevelPrintf(trace, 4,
                       "UdpHdrCompSession::RxMssgLocal: Transmitting compressed (orig header)%u "
                       "bytes cid=%u\n",
                       removed, static_cast<unsigned>(m_tx_cid));
    ++m_compressed_since_full;
    mgr.Count(UdpSessionMgr::TxUdpCompressed);
    if (payload_comp &&
        !mgr.Wrap(buffer, padded + 4, true,
                  {"UdpHdrCompSession::RxMssgLocal: failed to remove header 2\n",
                   "UdpHdrCompSession::RxMssgLocal: compression failed\n",
                   "UdpHdrCompSession::RxMssgLocal: failed to insert header 2\n", kLocal}))
        return true;
    return mgr.SendDown(buffer);
}

bool UdpHdrCompSession::RxMssgRemote(MssgBuf* buffer) {
    UdpSessionMgr& mgr = *m_manager;
    MemberSet* trace = &mgr.Trace();
    // An RTP full header on a plain session's CID is not this context's.
    if (buffer->Data()[4] >> 4 != kUdpFullHeaderNibble) return false;
    mgr.Count(UdpSessionMgr::RxUdpFullHeader);
    m_entry->Refresh();
    uint8_t* ip = buffer->Data() + 4;
    const uint32_t ihl = (ip[0] & 0x0Fu) * 4u;
    uint8_t* udp = ip + ihl;
    ChannelLevelPrintf(trace, 4, "UdpHdrComSession::RxMssgRemote\n");
    mgr.TraceFlow(4, ip, udp);
    ip[0] = static_cast<uint8_t>(0x40 | (ip[0] & 0x0F));
    // A 132-byte buffer with a 20-byte IP header gives a UDP length of 108 and, further down, a
    // total length of 128.
    StoreBe16(udp + 4, static_cast<uint16_t>(buffer->m_length - 4 - ihl));
    m_rx_checksum = LoadBe16(udp + 6) != 0;
    m_rx_ip_id = LoadBe16(ip + 4);
    FillTemplate(buffer->Data());
    // With the version nibble and the total length back to what they were before sending, the IPv4
    // header checksum that came with the packet still fits and is not computed again.
    StoreBe16(ip + 2, static_cast<uint16_t>(buffer->m_length - 4));
    if (mgr.Opt(UdpSessionMgr::kPayloadComp) != 0) {
        if (!mgr.Wrap(buffer, 32, false,
                      {"UdpHdrCompSession::RxMssgRemote: failed to strip header\n",
                       "UdpHdrCompSession::RxMssgRemote: decompress failed\n",
                       "UdpHdrCompSession::RxMssgRemote: failed to insert header\n",
                       "UdpHdrCompSession::RxMssgRemote", "compression"}))
            return true;
        // The header has been stripped and prepended again, so the old pointers may be stale, and
        // both lengths have to follow the decompressed size.
        ip = buffer->Data() + 4;
        udp = ip + ihl;
        StoreBe16(ip + 2, static_cast<uint16_t>(buffer->m_length - 4));
        StoreBe16(udp + 4, static_cast<uint16_t>(buffer->m_length - 4 - ihl));
    }
    if (m_rx_checksum && !UdpVerifyChecksum(ip)) {
        mgr.Count(UdpSessionMgr::RemoteChecksumFailed);
        ChannelLevelPrintf(trace, 4,
                           "UDP CHECKSUM FAILED on fullheader: mssglen:%u, ipttl:%u, iphdr:%u, "
                           "udplen:%u\n",
                           buffer->m_length - 4, LoadBe16(ip + 2), ihl, LoadBe16(udp + 4));
        mgr.TraceFlow(4, ip, udp);
        ChannelLevelPrintf(trace, 4, " SHOULD BE 0x%hX, IS: 0x%hX\n", UdpCalcChecksum(ip),
                           LoadBe16(udp + 6));
        // The packet is dropped, but the context learned from its header stays.
        MssgBuf::Release(buffer, "RtpSession; RemoteChecksumFailed");
        return true;
    }
    ChannelLevelPrintf(trace, 4, "UdpHdrCompSession::RxMssgRemote FullHeader\n");
    return mgr.SendUp(buffer);
}

bool UdpHdrCompSession::RxMssgCompressed(MssgBuf* buffer) {
    UdpSessionMgr& mgr = *m_manager;
    MemberSet* trace = &mgr.Trace();
    ChannelLevelPrintf(trace, 5, "UdpHdrCompSession::RxMssgCompressed\n");
    // A compressed RTP packet on a plain session's CID is not this context's.
    if (buffer->Data()[4] != kUdpCompressedMark) {
        mgr.Count(UdpSessionMgr::FailedToReconstitute);
        return false;
    }
    mgr.Count(UdpSessionMgr::RxUdpCompressed);
    m_entry->Refresh();
    const uint8_t* in = buffer->Data();
    // PushUpCompressionMode turns away compressed packets under 8 bytes, so reading starts behind
    // a complete CID word.
    uint32_t at = 8;
    uint16_t checksum = 0;
    if (m_rx_checksum) {
        if (buffer->m_length < at + 2) {
            mgr.Count(UdpSessionMgr::FailedToReconstitute);
            return false;
        }
        checksum = LoadBe16(in + at);
        at += 2;
    }
    int32_t delta = 0;
    const int n = buffer->m_length > at ? DeltaDecode(in + at, buffer->m_length - at, &delta) : 0;
    // The same padding rule as in RxMssgLocal. Without a checksum, a one-byte delta gives 5,
    // rounded to 8, and 12 with the prefix.
    const uint32_t header = RoundUp4(at - 4 + static_cast<uint32_t>(n)) + 4;
    if (n == 0 || buffer->m_length < header) {
        mgr.Count(UdpSessionMgr::FailedToReconstitute);
        return false;
    }
    // Changed once the header has proved complete, so a truncated packet leaves the ID alone. The
    // sum wraps at 16 bits: 65535 with a delta of -65535 gives 0.
    m_rx_ip_id = static_cast<uint16_t>(m_rx_ip_id + delta);
    if (mgr.Opt(UdpSessionMgr::kPayloadComp) != 0 &&
        !mgr.Wrap(buffer, header, false,
                  {"UdpHdrCompSession::RxMssgCompressed: failed to strip header\n",
                   "UdpHdrCompSession::RxMssgCompressed: decompress failed\n",
                   "UdpHdrCompSession::RxMssgCompressed: failed to insert header\n",
                   "UdpHdrCompSession::RxMssgCompressed", "compression"}))
        return true;
    if (!buffer->StripFront(header)) {
        ChannelLevelPrintf(trace, 0, "UdpHdrCompSession: Unable to Remove Header\n");
        mgr.Count(UdpSessionMgr::FailedToReconstitute);
        return false;
    }
    if (!buffer->Prepend(32)) {
        ChannelLevelPrintf(trace, 0, "UdpHdrCompSession: Unable to Insert Header\n");
        mgr.Count(UdpSessionMgr::FailedToReconstitute);
        return false;
    }
    uint8_t* out = buffer->Data();
    memcpy(out, m_template, 32);
    uint8_t* ip = out + 4;
    uint8_t* udp = out + 24;
    const uint32_t payload = buffer->m_length - 32;
    // For 100 payload bytes the total length is 128 and the UDP length 108.
    StoreBe16(ip + 2, static_cast<uint16_t>(payload + 28));
    StoreBe16(ip + 4, m_rx_ip_id);
    StoreBe16(udp + 4, static_cast<uint16_t>(payload + 8));
    StoreBe16(udp + 6, m_rx_checksum ? checksum : 0);
    ChannelLevelPrintf(trace, 4, "UdpHdrCompSession::RxMssgCompressed:\n");
    mgr.TraceFlow(4, ip, udp);
    // The checksum covers addresses, ports and payload, so it can also reveal a packet rebuilt
    // from the wrong context.
    if (m_rx_checksum && !UdpVerifyChecksum(ip)) {
        mgr.TraceFlow(4, ip, udp);
        ChannelLevelPrintf(trace, 4, " SHOULD BE 0x%hX, IS: 0x%hX\n", UdpCalcChecksum(ip),
                           LoadBe16(udp + 6));
        mgr.Count(UdpSessionMgr::FailedToReconstitute);
        mgr.Count(UdpSessionMgr::RemoteChecksumFailed);
        return false;
    }
    // The template's header checksum belongs to another length and ID, so it is computed once both
    // are in place.
    Ipv4SetHeaderChecksum(ip);
    return mgr.SendUp(buffer);
}

// ---- plain UDP entries

bool UdpHdrCompEntry::RxMssgLocal(MssgBuf* buffer, uint8_t* data, uint8_t* ip, uint8_t* udp) {
    Refresh();
    return m_session != nullptr && m_session->RxMssgLocal(buffer, data, ip, udp);
}

bool UdpHdrCompEntry::RxMssgRemote(int cid, MssgBuf* buffer) {
    UdpHdrCompSession* session = m_session;
    if (session == nullptr) return false;
    const uint16_t link_id = static_cast<uint16_t>(buffer->m_sat_mac_id);
    if (session->m_rx_cid != cid || session->m_link_id != link_id) {
        m_manager->Count(UdpSessionMgr::CidMapSanityAction);
        // This has to come before m_link_id changes, since the old mapping is looked up by the old
        // CID and link together.
        m_manager->DisassociateRxCid(session);
        session->m_link_id = link_id;
        m_manager->AssociateRxCid(cid, session);
    }
    const int seq = m_manager->GetSeqFromMssg(buffer);
    if (seq == -1) return false;
    const uint8_t expected = static_cast<uint8_t>((seq + 1) & 7);
    // A full header restarts the numbering behind itself: sequence 6 makes 7 expected. Packets
    // held against another position are released; if 7 was expected anyway, the window is kept.
    if (expected != session->m_rx_seq_in_cid)
        session->ReleaseWaiting("UdpHdrCompEntry::RxMssgRemote - resync");
    session->m_rx_seq_in_cid = expected;
    return session->RxMssgRemote(buffer);
}

void UdpHdrCompEntry::Destroy() {
    if (m_session != nullptr) {
        UdpHdrCompSession* session = m_session;
        // Cleared first, because the session deletes itself. It goes before the entry, to which it
        // holds a pointer.
        m_session = nullptr;
        session->Destroy();
    }
    UdpSessionEntry::Destroy();
}

}  // namespace Morvane
