/*
 * Sorts UDP datagrams between the LAN and the satellite into contexts that let their headers
 * shrink. PushDown checks a datagram, sends what does not qualify with its header unchanged, and
 * finds or creates the flow's entry for the rest. PushUp tells the packet form from the first byte
 * behind the prefix and reaches the session through CID and link, or through the flow when a full
 * header brings a new CID. Both directions share the flow table and the entries, and the CID table
 * maps received CIDs to sessions. A packet handler that returns true has taken the buffer; false
 * leaves it with the caller.
 */
#include "accel/udp/udp_session_mgr.h"

#include <strings.h>
#include <sys/time.h>

#include <cstdlib>
#include <cstring>

#include "accel/udp/rtp_session.h"
#include "foundation/core/byte_order.h"
#include "foundation/core/ip_addr.h"
#include "foundation/core/mssg_buf.h"
#include "foundation/core/number_helpers.h"
#include "foundation/loop/tick.h"
#include "foundation/net/checksum.h"
#include "foundation/options/options.h"

namespace Morvane {

namespace {

// Opt reads these by position, so the order of the rows has to follow the option indices. passthru
// defaults to 1, so headers are not compressed until the configuration sets it to 0.
const ParamDef kOptionDefs[UdpSessionMgr::kOptionCount] = {
    {"passthru", Value(int32_t{1})},
    {"payload_comp", Value(int32_t{0})},
    {"max_hdr_comp_packet_size", Value(int32_t{180})},
    {"session_timeout_ms", Value(int32_t{60000})},
    {"max_fullheader_ms", Value(int32_t{10000})},
    {"max_fullheader_packet_count", Value(int32_t{16})},
    {"rtp_session_neutralize_threshold", Value(int32_t{50})},
    {"bypass_bad_checksum_packets", Value(int32_t{0})},
    {"force_udp_fullheader", Value(int32_t{0})},
    {"force_rtp_fullheader", Value(int32_t{0})},
};

// Rows are addressed by position, so a new counter needs its row at the place of its index. The
// first two are current list sizes written by SetListCounts, not running totals.
const ParamDef kCounterDefs[UdpSessionMgr::kCounterCount] = {
    {"SessionCount", Value(int32_t{0})},          {"EntryCount", Value(int32_t{0})},
    {"SessionsTimedOut", Value(int32_t{0})},      {"EntriesTimedOut", Value(int32_t{0})},
    {"UdpLengthInvalid", Value(int32_t{0})},      {"LocalChecksumFailed", Value(int32_t{0})},
    {"RemoteChecksumFailed", Value(int32_t{0})},  {"CIDRecycle", Value(int32_t{0})},
    {"RxUdpFullHeader", Value(int32_t{0})},       {"RxUdpCompressed", Value(int32_t{0})},
    {"RxRtpFullHeader", Value(int32_t{0})},       {"RxRtpCompressed", Value(int32_t{0})},
    {"FailedToReconstitute", Value(int32_t{0})},  {"TxUdpCompressed", Value(int32_t{0})},
    {"TxRtpCompressed", Value(int32_t{0})},       {"TxUdpFullHeaderForced", Value(int32_t{0})},
    {"TxRtpFullHeaderForced", Value(int32_t{0})}, {"RTPEntryNeutralize", Value(int32_t{0})},
    {"TxRemoteRTPPackets", Value(int32_t{0})},    {"TxRemoteRTPBytes", Value(int32_t{0})},
    {"RxRemoteRTPPackets", Value(int32_t{0})},    {"RxRemoteRTPBytes", Value(int32_t{0})},
    {"CidMapSanityAction", Value(int32_t{0})},    {"SessionInvalid", Value(int32_t{0})},
    {"num_accepted_oos", Value(int32_t{0})},      {"num_lost", Value(int32_t{0})},
    {"num_collision_oos", Value(int32_t{0})},     {"num_oos", Value(int32_t{0})},
};

constexpr int kDebugLevel = 3;
constexpr const char kUsage[] = "Usage: stats|params|DumpCidTable|debug [level|on|off]|dump\n";
constexpr const char kPushDown[] = "UdpSessionMgr::PushDown";
constexpr const char kPushUp[] = "UdpSessionMgr::PushUp";
// Stack prefix, IPv4 header without options, UDP header.
constexpr uint32_t kPlainHeaders = 32;

// Tests the more-fragments bit and the 13-bit offset and masks out the don't-fragment bit. 0x4000
// is a whole datagram, 0x2000 a first fragment and 0x00B9 a later one.
bool IsFragment(const uint8_t* ip) { return (LoadBe16(ip + 6) & 0x3FFFu) != 0; }

uint32_t CidKey(int cid, uint16_t link_id) {
    // CID 3 on link 7 becomes 0x00070003, so the same CID on two links names two contexts.
    return static_cast<uint32_t>(cid) | uint32_t{link_id} << 16;
}

}  // namespace

// ---- entries

UdpSessionEntry::UdpSessionEntry(UdpSessionMgr* manager, FlowTable::Node* node)
    : Timer::Oneshot("session-entry"), m_manager(manager), m_node(node) {
    SetManager(manager);
}

// RemoveEntry deletes the node and sets the pointer to null, and deleting null does nothing.
UdpSessionEntry::~UdpSessionEntry() { delete m_list_node; }

void UdpSessionEntry::OnTimeout(uint32_t) {
    m_manager->Count(UdpSessionMgr::EntriesTimedOut);
    Destroy();
}

void UdpSessionEntry::Dump(int level, Writable* out) {
    const AddrPrtSession& key = Key();
    const uint32_t left = IsActive() ? Remaining(GetTickMs()) : 0;
    // Sixteen bytes hold the longest dotted address, 15 characters, with its terminating zero.
    char first[16];
    char second[16];
    snprintf(first, sizeof first, "%s", FormatIpv4Static(key.m_addr_a));
    snprintf(second, sizeof second, "%s", FormatIpv4Static(key.m_addr_b));
    if (out != nullptr) {
        out->PrintfLevel(level, " %s.%d -->", second, key.m_port_b);
        out->PrintfLevel(level, " %s.%d expire:%u ticks\n", first, key.m_port_a, left);
    } else {
        TraceLevelPrintf(level, " %s.%d -->", second, key.m_port_b);
        TraceLevelPrintf(level, " %s.%d expire:%u ticks\n", first, key.m_port_a, left);
    }
}

void UdpSessionEntry::Refresh() {
    // The option is read at each restart, so a changed timeout applies from the flow's next packet
    // on.
    Start(static_cast<uint32_t>(m_manager->Opt(UdpSessionMgr::kSessionTimeoutMs)));
}

void UdpSessionEntry::Destroy() {
    Deactivate();
    // The table and the list let go of the entry before it is deleted; otherwise a lookup would
    // still find it through m_user. For plain UDP, UdpHdrCompEntry::Destroy has ended the session
    // by this point.
    m_manager->RemoveEntry(this);
    m_manager->SetListCounts();
    delete this;
}

// ---- the manager

UdpSessionMgr::UdpSessionMgr()
    : Protocol("UdpSessionMgr"),
      Timer::Group("udp", 0),
      m_options(kOptionCount, m_option_values, kOptionDefs),
      m_counters(kCounterCount, m_counter_values, kCounterDefs, &UdpSessionMgr::ResetStats, this) {
    m_options.Reset();
    m_counters.Reset();
}

UdpSessionMgr::~UdpSessionMgr() {
    // Deleting a node also takes it off the list, which is what ends the loop. Sessions go before
    // entries because they hold pointers to them.
    while (Dlist<UdpSession*>::Node* node = m_sessions.First()) {
        UdpSession* session = node->m_value;
        delete node;
        // The session's destructor deletes m_list_node, and this node is already gone.
        session->m_list_node = nullptr;
        delete session;
    }
    while (Dlist<UdpSessionEntry*>::Node* node = m_entries.First()) {
        UdpSessionEntry* entry = node->m_value;
        delete node;
        entry->m_list_node = nullptr;
        delete entry;
    }
    // The tables refer to sessions and entries without owning them, so clearing the nodes deletes
    // neither a second time.
    m_cid_table.Clear();
    m_flow_table.Clear();
    while (Dlist<range_t<int>>::Node* node = m_used_tx_cids.First()) delete node;
}

bool UdpSessionMgr::Reload(::Options* options) {
    // An option that the new configuration leaves out returns to its default instead of keeping
    // the value of the last load.
    m_options.ResetToDefaults();
    m_options.LoadGroup(options, "UDP");
    m_compression.Apply();
    return true;
}

void UdpSessionMgr::ResetStats(ParamSet* set, void* context) {
    for (uint32_t i = 0; i < set->Count(); ++i) set->SetInt(static_cast<int>(i), 0);
    // Entry and session counts describe the present state, so they are filled from the lists again
    // after the zeroing.
    if (context != nullptr) static_cast<UdpSessionMgr*>(context)->SetListCounts();
}

void UdpSessionMgr::SetListCounts() {
    m_counters.SetInt(EntryCount, static_cast<int32_t>(m_entries.Count()));
    m_counters.SetInt(SessionCount, static_cast<int32_t>(m_sessions.Count()));
}

bool UdpSessionMgr::SendDown(MssgBuf* buffer) {
    Protocol* lower = GetLower();
    // Without a lower layer, or when it refuses the buffer, the result is false and the buffer
    // stays with the caller.
    return lower != nullptr && lower->PushDown(buffer);
}

bool UdpSessionMgr::SendUp(MssgBuf* buffer) {
    Protocol* upper = GetUpper();
    return upper != nullptr && upper->PushUp(buffer);
}

UdpSessionMgr::WrapResult UdpSessionMgr::WrapPayload(MssgBuf* buffer, uint32_t h, bool compress) {
    // The codec sees the payload alone: the first h bytes, at most 64, are set aside and put back
    // in front afterwards. After a failure past the strip the buffer lacks its header and can no
    // longer be sent on, so Wrap releases it.
    uint8_t saved[64];
    if (h > sizeof saved || buffer->m_length < h) return kWrapStripFailed;
    memcpy(saved, buffer->Data(), h);
    if (!buffer->StripFront(h)) return kWrapStripFailed;
    const bool done =
        compress ? m_compression.CompressMssg(buffer) : m_compression.DecompressMssg(buffer);
    if (!done) return kWrapCodecFailed;
    if (!buffer->Prepend(h)) return kWrapInsertFailed;
    memcpy(buffer->Data(), saved, h);
    return kWrapOk;
}

bool UdpSessionMgr::Wrap(MssgBuf* buffer, uint32_t h, bool compress, const WrapTexts& texts) {
    // False from this method means that the buffer has been released already. Callers therefore
    // return true, which tells the layer before them that the buffer is taken; returning false
    // would release it twice.
    const WrapResult result = WrapPayload(buffer, h, compress);
    if (result == kWrapOk) return true;
    if (result == kWrapStripFailed) {
        ChannelLevelPrintf(&m_trace, texts.strip_level, "%s", texts.strip);
        MssgBuf::Release(buffer, texts.releaser);
    } else if (result == kWrapCodecFailed) {
        ChannelLevelPrintf(&m_trace, texts.codec_level, "%s", texts.codec);
        // Texts that name no codec_releaser use the general releaser here too.
        MssgBuf::Release(buffer, texts.codec_releaser ? texts.codec_releaser : texts.releaser);
    } else {
        ChannelLevelPrintf(&m_trace, texts.strip_level, "%s", texts.insert);
        MssgBuf::Release(buffer, texts.releaser);
    }
    return false;
}

void UdpSessionMgr::TraceFlow(int level, const uint8_t* ip, const uint8_t* udp) {
    // Spares the formatting of two addresses per packet while the trace has no members.
    if (m_trace.IsEmpty()) return;
    ChannelLevelPrintf(&m_trace, level, " %s.%d -->", FormatIpv4Static(LoadBe32(ip + 12)),
                       LoadBe16(udp));
    ChannelLevelPrintf(&m_trace, level, " %s.%d\n", FormatIpv4Static(LoadBe32(ip + 16)),
                       LoadBe16(udp + 2));
}

// ---- down: LAN to satellite

bool UdpSessionMgr::PushDown(MssgBuf* buffer) {
    if (buffer == nullptr) return false;
    buffer->m_flags |= kUdpFlagPassThru;
    if (Opt(kPassthru) != 0) {
        // Fragments and buffers under 24 bytes skip the codec. PushUp makes the same test in
        // passthru mode, so both sides agree on which payloads have to be expanded. Changing one
        // test means changing the other.
        const bool whole = buffer->m_length >= 4 + 20 && !IsFragment(buffer->Data() + 4);
        if (Opt(kPayloadComp) != 0 && whole &&
            !Wrap(buffer, kPlainHeaders, true,
                  {"UdpSessionMgr::PushDown: failed to strip header\n",
                   "UdpSessionMgr::CompressMssg: compression failed\n",
                   "UdpSessionMgr::PushDown: failed to insert header\n", kPushDown}))
            return true;
        return SendDown(buffer);
    }
    return PushDownCompressionMode(buffer);
}

bool UdpSessionMgr::Bypass(MssgBuf* buffer, bool fragment) {
    ChannelLevelPrintf(&m_trace, 4, "NonRTP Bypass\n");
    // The header keeps version 4, by which PushUpCompressionMode knows that there is no context.
    // Fragments skip the codec because the far side does not decompress a packet that it sees to
    // be a fragment.
    if (!fragment && Opt(kPayloadComp) != 0 &&
        !Wrap(buffer, kPlainHeaders, true,
              {"UdpSessionMgr::PushDown: failed to strip header 2\n",
               "UdpSessionMgr::PushDown: NonRTP Bypass compression failed\n",
               "UdpSessionMgr::PushDown: failed to insert header 2\n", kPushDown}))
        return true;
    return SendDown(buffer);
}

bool UdpSessionMgr::PushDownCompressionMode(MssgBuf* buffer) {
    ChannelLevelPrintf(&m_trace, 4, "UdpSessionMgr::Non-Passthru PushDown\n");
    uint8_t* data = buffer->Data();
    uint8_t* ip = data + 4;
    // Too short for the headers it announces (a fragment behind its first
    // holds no UDP header): no UDP length could be right.
    const uint32_t ihl = buffer->m_length >= 5 ? (ip[0] & 0x0Fu) * 4u : 0;
    // With an IP header of 20 and a total length of 60, the buffer needs at least 64 bytes
    // including the prefix. A longer buffer passes here and is bypassed further down.
    const bool ip_fits = ihl >= 20 && buffer->m_length >= 4 + ihl && LoadBe16(ip + 2) >= ihl &&
                         LoadBe16(ip + 2) + 4u <= buffer->m_length;
    // Settled before the UDP header is looked at, since a later fragment has payload where the
    // ports would be.
    const bool fragment = ip_fits && IsFragment(ip);
    if (fragment) {
        ChannelLevelPrintf(&m_trace, 4, "NonRTP Bypass - Fragment\n");
        return Bypass(buffer, true);
    }
    // The eight bytes of the UDP header have to lie inside the buffer and inside the IP total
    // length. The reads through udp below depend on it.
    if (!ip_fits || buffer->m_length < 4 + ihl + 8 || LoadBe16(ip + 2) < ihl + 8) {
        ChannelLevelPrintf(&m_trace, 3, "UDP Length Invalid:\n");
        Count(UdpLengthInvalid);
        MssgBuf::Release(buffer, kPushDown);
        return true;
    }
    uint8_t* udp = ip + ihl;
    const uint32_t total = LoadBe16(ip + 2);
    // With the default of 180, a datagram of 181 bytes keeps its full header. This comes before
    // the UDP length and checksum tests, so oversize datagrams do not go through them.
    if (total > static_cast<uint32_t>(Opt(kMaxHdrCompPacketSize))) {
        ChannelLevelPrintf(&m_trace, 4, "NonRTP Bypass - Oversize\n");
        return Bypass(buffer, false);
    }
    const int length_check = UdpCheckLength(ip);
    if (length_check == 0) {
        ChannelLevelPrintf(&m_trace, 3, "UDP Length Invalid:\n");
        TraceFlow(4, ip, udp);
        ChannelLevelPrintf(&m_trace, 4, " SHOULD BE %u, IS: %u\n", total - ihl, LoadBe16(udp + 4));
        Count(UdpLengthInvalid);
        MssgBuf::Release(buffer, kPushDown);
        return true;
    }
    if (!UdpVerifyChecksum(ip)) {
        // By default a datagram with a bad checksum is counted and dropped here, and true tells
        // the caller that the buffer is gone. With the option set it goes down with its header
        // unchanged and creates no context.
        if (Opt(kBypassBadChecksumPackets) == 0) {
            ChannelLevelPrintf(&m_trace, 3, "UDP CHECKSUM FAILED:\n");
            TraceFlow(4, ip, udp);
            ChannelLevelPrintf(&m_trace, 4, " SHOULD BE 0x%hX, IS: 0x%hX\n", UdpCalcChecksum(ip),
                               LoadBe16(udp + 6));
            Count(LocalChecksumFailed);
            MssgBuf::Release(buffer, kPushDown);
            return true;
        }
        ChannelLevelPrintf(&m_trace, 4, "BadChecksum Bypass\n");
        return SendDown(buffer);
    }
    // Trailing bytes behind the UDP datagram, or behind the IPv4 datagram,
    // would not survive a rebuild from the lengths.
    if (length_check == 2 || total + 4u != buffer->m_length) {
        ChannelLevelPrintf(&m_trace, 4, "NonRTP Bypass - Non standard length\n");
        return Bypass(buffer, false);
    }
    const uint32_t udp_length = LoadBe16(udp + 4);
    const uint8_t* rtp = udp + 8;
    // RTP carries no mark of its own, so it is recognised by shape: an even destination port,
    // version 2, no extension and room for the CSRC list. A first byte of 0x82 announces two CSRCs
    // and needs 8 + 12 + 8 = 28 bytes. The length is tested first, so that rtp[0] is known to lie
    // inside the datagram.
    const bool rtp_like = udp_length >= 20 && (LoadBe16(udp + 2) & 1u) == 0 &&
                          (rtp[0] & 0xC0u) == 0x80u && (rtp[0] & 0x10u) == 0 &&
                          8u + 12u + 4u * (rtp[0] & 0x0Fu) <= udp_length;
    // Keys are stored in the direction of packets from the satellite. A LAN datagram is looked up
    // with its addresses reversed, so both directions of a conversation meet in one entry.
    FlowTable::Node* node = FindFlowOfType(
        false, data, ip, udp, rtp_like ? AddrPrtSession::kTypeRtp : AddrPrtSession::kTypeDefault);
    ChannelLevelPrintf(&m_trace, 5,
                       rtp_like ? "UdpSessionMgr::PushDown:RTP trffic, node=%p\n"
                                : "UdpSessionMgr::PushDown UDP traffic, node=%p\n",
                       static_cast<void*>(node));
    UdpSessionEntry* entry = node != nullptr ? static_cast<UdpSessionEntry*>(node->m_value.m_user)
                             : rtp_like      ? CreateRtpEntry(true, data, ip, udp)
                                             : CreateUdpHdrCompEntry(true, data, ip, udp);
    // A null entry means that no CID could be allocated. The datagram is then dropped, as it is
    // when the session cannot send it, and the answer is still true because the buffer is gone.
    if (entry == nullptr || !entry->RxMssgLocal(buffer, data, ip, udp))
        MssgBuf::Release(buffer, kPushDown);
    return true;
}

FlowTable::Node* UdpSessionMgr::FindFlowOfType(bool forward, const uint8_t* data, const uint8_t* ip,
                                               const uint8_t* udp, uint32_t type) {
    AddrPrtSession key;
    key.SetType(type);
    if (forward)
        key.SetForward(data, ip, udp);
    else
        key.SetReversed(data, ip, udp);
    // Plain and RTP entries of one flow may share a bucket; each takes only
    // packets of its own kind.
    return m_flow_table.Find(key.Hash(), [&key](const AddrPrtSession& entry) {
        return entry == key && entry.m_type == key.m_type;
    });
}

// ---- entry creation and CIDs

UdpSessionEntry* UdpSessionMgr::CreateUdpHdrCompEntry(bool local, uint8_t* data, uint8_t* ip,
                                                      uint8_t* udp) {
    return CreateEntry(local, false, data, ip, udp);
}

UdpSessionEntry* UdpSessionMgr::CreateRtpEntry(bool local, uint8_t* data, uint8_t* ip,
                                               uint8_t* udp) {
    return CreateEntry(local, true, data, ip, udp);
}

UdpSessionEntry* UdpSessionMgr::CreateEntry(bool local, bool rtp, uint8_t* data, uint8_t* ip,
                                            uint8_t* udp) {
    auto* node = new FlowTable::Node();
    AddrPrtSession& key = node->m_value;
    key.SetType(rtp ? AddrPrtSession::kTypeRtp : AddrPrtSession::kTypeDefault);
    if (local)
        key.SetReversed(data, ip, udp);
    else
        key.SetForward(data, ip, udp);
    UdpSessionEntry* entry = rtp ? static_cast<UdpSessionEntry*>(new RtpSessionEntry(this, node))
                                 : new UdpHdrCompEntry(this, node);
    // Lookups reach the entry through this pointer, so it is set before the node enters the table.
    key.m_user = entry;
    m_flow_table.PushBack(node);
    entry->m_list_node = new Dlist<UdpSessionEntry*>::Node(entry);
    m_entries.PushBack(entry->m_list_node);
    entry->Start(static_cast<uint32_t>(Opt(kSessionTimeoutMs)));
    // An RTP entry gets no session at this point. A plain one gets its single session and transmit
    // CID right away, and is of no use without them.
    if (rtp) {
        ChannelLevelPrintf(&m_trace, 4, "Created New RTP Entry\n");
    } else {
        const int cid = AllocateTxCid();
        if (cid == 0) {
            ChannelLevelPrintf(
                &m_trace, 3,
                "UdpSessionMgr::CreateHdrCompEntr: cann't create cid for UdpHdrCompSession\n");
            // Nothing of the flow stays, so its next packet tries again.
            entry->Deactivate();
            // Reads the entry's node pointers, so it has to run before the delete. It also removes
            // the node that key refers to, and key must not be used after it.
            RemoveEntry(entry);
            delete entry;
            SetListCounts();
            return nullptr;
        }
        auto* udp_entry = static_cast<UdpHdrCompEntry*>(entry);
        auto* session = new UdpHdrCompSession(entry, this);
        session->m_tx_cid = cid;
        if (local) {
            // The far side has not named a CID yet. Its first full header brings one, and fills
            // the template as well.
            session->m_rx_cid = -1;
        } else {
            // The packet came from the far side, so its header is already the one that later
            // compressed packets are rebuilt from.
            session->FillTemplate(data);
        }
        AddSession(session);
        udp_entry->m_session = session;
        ChannelLevelPrintf(&m_trace, 4, "Created New UdpHdrComp Entry cid = %d\n", cid);
    }
    entry->Dump(4, &m_trace);
    SetListCounts();
    return entry;
}

void UdpSessionMgr::RemoveEntry(UdpSessionEntry* entry) {
    delete entry->m_list_node;
    entry->m_list_node = nullptr;
    if (entry->m_node != nullptr) {
        // The entry's own node: a flow of the other kind may share the bucket.
        m_flow_table.Delete(entry->m_node);
        entry->m_node = nullptr;
    } else {
        TracePrintf("UDP Session Manager: critical error: failed to cleanup hash table!\n");
    }
}

int UdpSessionMgr::AllocateTxCid() {
    // Takes the lowest free number from 1 up: with 1, 2 and 4 in use the result is 3. Zero reports
    // failure and can do so because PushUpFullHeader treats CID 0 as having no context. A freed
    // CID may be given out again at once, so the receiver has to expect a known CID that suddenly
    // carries another flow.
    const int cid = RangeListFirstFree(m_used_tx_cids, 1);
    if (cid < 1 || cid > kUdpMaxCid) return 0;
    if (!RangeListInsert(m_used_tx_cids, cid)) return 0;
    return cid;
}

void UdpSessionMgr::FreeTxCid(int cid) {
    // A session that never got a CID has nothing to give back.
    if (cid > 0) RangeListRemove(m_used_tx_cids, cid);
}

void UdpSessionMgr::AddSession(UdpSession* session) {
    // The destructor finds sessions through this list, so one that is left out of it would outlive
    // the manager.
    session->m_list_node = new Dlist<UdpSession*>::Node(session);
    m_sessions.PushBack(session->m_list_node);
    SetListCounts();
}

void UdpSessionMgr::RemoveSession(UdpSession* session) {
    delete session->m_list_node;
    session->m_list_node = nullptr;
    SetListCounts();
}

void UdpSessionMgr::AssociateRxCid(int cid, UdpSession* session) {
    if (cid == -1 || session == nullptr) return;
    // The old mapping is found through the session's present CID and link. A caller that changes
    // m_link_id therefore has to disassociate beforehand, as UdpHdrCompEntry::RxMssgRemote does.
    DisassociateRxCid(session);
    const uint32_t key = CidKey(cid, session->m_link_id);
    CidTable::Node* node = FindCid(m_cid_table, key);
    if (node == nullptr) {
        auto* fresh = new CidTable::Node(CidSession{key, session});
        m_cid_table.PushBack(fresh);
    } else {
        // The session that held this CID loses it. Without the reset to -1, its own later
        // DisassociateRxCid would remove the mapping that now belongs to the new session.
        if (node->m_value.m_session != nullptr)
            static_cast<UdpSession*>(node->m_value.m_session)->m_rx_cid = -1;
        node->m_value.m_session = session;
        Count(CidMapSanityAction);
    }
    session->m_rx_cid = cid;
}

bool UdpSessionMgr::DisassociateRxCid(UdpSession* session) {
    // -1 marks a session without a mapping, so a repeated call changes nothing and returns false.
    if (session == nullptr || session->m_rx_cid == -1) return false;
    const bool removed = RemoveCid(m_cid_table, CidKey(session->m_rx_cid, session->m_link_id));
    session->m_rx_cid = -1;
    return removed;
}

// ---- up: satellite to LAN

int UdpSessionMgr::GetSeqFromMssg(MssgBuf* buffer) {
    // The result is 0 to 7, or -1 when the packet is too short or of a form that carries no
    // sequence. Both callers then give the packet up.
    if (buffer == nullptr || buffer->m_length < 5) return -1;
    const uint8_t* ip = buffer->Data() + 4;
    const uint8_t first = ip[0];
    if (first >> 4 == 4) {
        ChannelLevelPrintf(&m_trace, 0,
                           "UdpSessionMgr::GetSeqFromMssg: version=4,wrong, return -1\n");
        return -1;
    }
    if (first == kUdpCompressedMark || first == kRtpCompressedMark) {
        if (buffer->m_length < 4 + 3) return -1;
        // The CID word comes right behind the mark. With 0xA003 this byte is 0xA0, which gives
        // sequence 5.
        return ip[1] >> 5;
    }
    if (first >> 4 == kRtpFullHeaderNibble || first >> 4 == kUdpFullHeaderNibble) {
        const uint32_t ihl = (first & 0x0Fu) * 4u;
        if (ihl < 20 || buffer->m_length < 4 + ihl + 8) return -1;
        // In a full header the CID word stands in the UDP length field, four bytes into the UDP
        // header. Using ihl keeps this right when there are IP options.
        return ip[ihl + 4] >> 5;
    }
    ChannelLevelPrintf(
        &m_trace, 1, "UdpSessionMgr::GetSeqFromMssg: Unknown packet type (%0x) rx'd from remote\n",
        first);
    return -1;
}

bool UdpSessionMgr::PushUp(MssgBuf* buffer) {
    if (buffer == nullptr) {
        ChannelLevelPrintf(&m_trace, 0, "UdpSessionMgr::PushUp received NULL mssg\n");
        return false;
    }
    const uint16_t link_id = static_cast<uint16_t>(buffer->m_sat_mac_id);
    ChannelLevelPrintf(&m_trace, 4, "UdpSessionMgr::PushUp: received hdlc=%d\n", link_id);
    if (Opt(kPassthru) != 0) {
        const bool whole = buffer->m_length >= 4 + 20 && !IsFragment(buffer->Data() + 4);
        if (Opt(kPayloadComp) != 0 && whole &&
            !Wrap(buffer, kPlainHeaders, false,
                  {"UdpSessionMgr::PushUp: failed to strip header\n",
                   "UdpSessionMgr::PushUp: decompression failed\n",
                   "UdpSessionMgr::PushUp: failed to insert header\n", kPushUp, "Compression"}))
            return true;
        return SendUp(buffer);
    }
    // In this mode the answer is true for every buffer, since what is neither handed on nor kept
    // is released here. In passthru mode above, a refused buffer stays with the caller.
    if (!PushUpCompressionMode(buffer, link_id)) MssgBuf::Release(buffer, kPushUp);
    return true;
}

// False: the buffer is neither handed on nor kept, and the caller releases it.
bool UdpSessionMgr::PushUpCompressionMode(MssgBuf* buffer, uint16_t link_id) {
    if (buffer->m_length < 5) {
        ChannelLevelPrintf(
            &m_trace, 1, "UdpSessionMgr::PushUp Unknown packet type (0x%X) rx'd from remote\n", 0u);
        return false;
    }
    uint8_t* ip = buffer->Data() + 4;
    const uint8_t first = ip[0];
    const uint8_t version = first >> 4;
    ChannelLevelPrintf(&m_trace, 4, "UdpSessionMgr::PushUp: version=%d\n", version);
    // An unchanged version nibble means that the datagram travels without a context. No CID is
    // looked up, and the payload is expanded unless it is a fragment, the counterpart of what
    // Bypass does.
    if (version == 4) {
        ChannelLevelPrintf(&m_trace, 4, "Rx Bypass Fragment\n");
        const bool whole = buffer->m_length >= 4 + 20 && !IsFragment(ip);
        if (whole && Opt(kPayloadComp) != 0 &&
            !Wrap(buffer, kPlainHeaders, false,
                  {"UdpSessionMgr::PushUp: failed to strip header 2\n",
                   "UdpSessionMgr::PushUp: decompress failed\n",
                   "UdpSessionMgr::PushUp: failed to insert header 2\n", kPushUp, "Compression"}))
            return true;
        return SendUp(buffer);
    }
    if (version == kRtpFullHeaderNibble || version == kUdpFullHeaderNibble) {
        const uint32_t ihl = (first & 0x0Fu) * 4u;
        // With a 20-byte IP header, a plain full header needs 32 bytes and an RTP one 44.
        // PushUpFullHeader relies on this when it reads the CID word and the SSRC without a length
        // test of its own.
        const uint32_t need = 4 + ihl + 8 + (version == kRtpFullHeaderNibble ? 12u : 0u);
        if (ihl < 20 || buffer->m_length < need) return false;
        return PushUpFullHeader(buffer, link_id, ip, ihl);
    }
    if (first == kUdpCompressedMark || first == kRtpCompressedMark) {
        if (buffer->m_length < 4 + 4) {
            Count(FailedToReconstitute);
            return false;
        }
        // The low thirteen bits are the CID; the three above them are the sequence, which Reorder
        // reads for itself.
        const int cid = LoadBe16(ip + 1) & 0x1FFF;
        CidTable::Node* node = FindCid(m_cid_table, CidKey(cid, link_id));
        if (node != nullptr && node->m_value.m_session != nullptr) {
            // Reorder takes the buffer over even when it drops it, so the answer has to be true.
            static_cast<UdpSession*>(node->m_value.m_session)->Reorder(buffer);
            return true;
        }
        // Without a context there is nothing to rebuild the header from. The packet is dropped,
        // and the flow can resume with its next full header.
        ChannelLevelPrintf(&m_trace, 3,
                           "UdpSessionMgr::PushUp Unknown compressed session rx'd from remote %u\n",
                           static_cast<unsigned>(cid));
        DumpCidTable(&m_trace, 3);
        return false;
    }
    ChannelLevelPrintf(&m_trace, 1,
                       "UdpSessionMgr::PushUp Unknown packet type (0x%X) rx'd from remote\n",
                       static_cast<unsigned>(first));
    return false;
}

bool UdpSessionMgr::PushUpFullHeader(MssgBuf* buffer, uint16_t link_id, uint8_t* ip, uint32_t ihl) {
    uint8_t* data = buffer->Data();
    uint8_t* udp = ip + ihl;
    const bool rtp = ip[0] >> 4 == kRtpFullHeaderNibble;
    const int cid = LoadBe16(udp + 4) & 0x1FFF;
    ChannelLevelPrintf(&m_trace, 5, "UdpSessionMgr::PushUp: full header,cid=%u\n",
                       static_cast<unsigned>(cid));
    // CID 0 belongs to no context, so nothing is looked up or learned. Both lengths come from the
    // buffer, and both checksums are computed afresh because the received ones are not relied on.
    if (cid == 0) {
        ChannelLevelPrintf(&m_trace, 2, "UDP SESSION MGR, Rx'd KEYFRAME with 0 CID\n");
        // Restored as any full header, so that a host can read it.
        ip[0] = static_cast<uint8_t>(0x40 | (ip[0] & 0x0F));
        StoreBe16(udp + 4, static_cast<uint16_t>(buffer->m_length - 4 - ihl));
        StoreBe16(ip + 2, static_cast<uint16_t>(buffer->m_length - 4));
        Ipv4SetHeaderChecksum(ip);
        UdpSetChecksum(ip);
        if (IsFragment(ip))
            ChannelLevelPrintf(&m_trace, 4, " !Fragment\n");
        else
            TraceFlow(4, ip, udp);
        return SendUp(buffer);
    }
    ChannelLevelPrintf(&m_trace, 4, "Rx Non-Bypass:\n");
    if (CidTable::Node* node = FindCid(m_cid_table, CidKey(cid, link_id))) {
        auto* session = static_cast<UdpSession*>(node->m_value.m_session);
        if (session == nullptr) {
            Count(SessionInvalid);
            return false;
        }
        // The CID is known, but the sender may have given it to another flow since. Addresses and
        // ports, the kind of session and, for RTP, the SSRC have to agree before the packet enters
        // the window. The kinds are compared first, so the cast to RtpSession below is reached for
        // RTP sessions alone.
        const bool session_rtp = session->m_entry->Kind() == UdpSessionEntry::kRtp;
        if (!session->m_entry->Key().MatchesForward(data, ip, udp) || session_rtp != rtp) {
            ChannelLevelPrintf(
                &m_trace, 2,
                "Rx New Udp Session(sess->m_rx_cid=%u) on existing CID=%d: Disassociate it\n",
                static_cast<unsigned>(session->m_rx_cid), cid);
        } else if (rtp && LoadBe32(udp + 16) != static_cast<RtpSession*>(session)->m_ssrc) {
            ChannelLevelPrintf(&m_trace, 2,
                               "Rx a RTP fullheader(ssrc=%u) with cid=%u on existing "
                               "sess->m_rx_cid=%u, Disassociate it\n",
                               LoadBe32(udp + 16), static_cast<unsigned>(cid),
                               static_cast<unsigned>(session->m_rx_cid));
        } else {
            // A full header of the known flow goes through the window like a compressed packet, so
            // one that overtakes others waits its turn.
            session->Reorder(buffer);
            return true;
        }
        Count(CIDRecycle);
        // Takes away the CID and nothing else. The old session and its entry stay, and a later
        // full header can bind them to a CID again.
        DisassociateRxCid(session);
    }
    ChannelLevelPrintf(&m_trace, 4, "Creating udp session remote packet:\n");
    TraceFlow(4, ip, udp);
    // Reached with a CID that is new on this link or was just taken from another session. The flow
    // itself may still be known, for example because LAN traffic created its entry first, and that
    // entry is then used again.
    FlowTable::Node* node = FindFlowOfType(
        true, data, ip, udp, rtp ? AddrPrtSession::kTypeRtp : AddrPrtSession::kTypeDefault);
    ChannelLevelPrintf(&m_trace, 5,
                       rtp ? "\t\tRecv RTP Full  Header.search node = %p\n"
                           : "\t\tRecv UDP1 Full  Header.search node = %p\n",
                       static_cast<void*>(node));
    UdpSessionEntry* entry = node != nullptr ? static_cast<UdpSessionEntry*>(node->m_value.m_user)
                             : rtp           ? CreateRtpEntry(false, data, ip, udp)
                                             : CreateUdpHdrCompEntry(false, data, ip, udp);
    if (entry == nullptr) return false;
    // For plain UDP this binds the CID to the session and sets the window to the position behind
    // this packet. It does not pass through Reorder, because a new binding has no earlier position
    // to wait for.
    return entry->RxMssgRemote(cid, buffer);
}

void UdpSessionMgr::DumpCidTable(Writable* out, int level) {
    out->PrintfLevel(level, "Dumping Rx Cid table\n");
    m_cid_table.ForEach([out, level](const CidTable::Node* node) {
        // The key is printed whole, with the link in the upper half: CID 3 on link 7 shows as
        // 70003.
        out->PrintfLevel(level, "hdlc_cid=%0x\n", node->m_value.m_key);
    });
}

// ---- console

int UdpSessionMgr::Console(Writable* out, int argc, const char* const argv[]) {
    if (out == nullptr) return 0;
    // Never null, so the comparisons below need no test. A match also proves that argc is at least
    // 2, which keeps argc - 2 from going negative.
    const char* word = argc > 1 && argv != nullptr && argv[1] != nullptr ? argv[1] : "";
    if (strcmp(word, "stats") == 0) return m_counters.HandleCommand(out, argc - 2, argv + 2);
    if (strcmp(word, "params") == 0) return m_options.HandleCommand(out, argc - 2, argv + 2);
    // More than one word behind debug is not accepted and ends at the usage text.
    if (strcmp(word, "debug") == 0 && argc <= 3) {
        const char* how = argc > 2 && argv[2] != nullptr ? argv[2] : "on";
        if (strcasecmp(how, "off") == 0) {
            out->Printf("Quenching Udp Debug output\n");
            m_trace.RemoveMember(out);
            m_compression.Trace().RemoveMember(out);
            return 0;
        }
        // Stays at -1 when the word is neither on nor a decimal number, and the usage text
        // follows. Level 0 is a valid request.
        int level = -1;
        if (strcasecmp(how, "on") == 0) {
            level = kDebugLevel;
        } else if (IsDecimalWord(how)) {
            const unsigned long value = strtoul(how, nullptr, 10);
            // Capped before the narrowing, so that 3000000000 becomes 2147483647 and not a
            // negative level.
            level = value > 0x7FFFFFFFul ? 0x7FFFFFFF : static_cast<int>(value);
        }
        if (level >= 0) {
            out->Printf("Enabling Udp Debug output (DebugLevel:%d)\n", level);
            // The listener joins both trace sets, which is why off has to remove it from both.
            m_trace.AddMember(level, out);
            m_compression.Trace().AddMember(level, out);
            return 0;
        }
    }
    if (strcmp(word, "dump") == 0) {
        timeval now{};
        GetWallClock(&now);
        // Milliseconds cut to 32 bits, so the printed value starts again from zero about every
        // 49.7 days.
        const uint32_t ms =
            static_cast<uint32_t>(static_cast<uint64_t>(now.tv_sec) * 1000u + now.tv_usec / 1000);
        out->Printf("Current time is %u\n", ms);
        for (auto* node = m_entries.First(); node != nullptr; node = m_entries.Next(node))
            node->m_value->Dump(0, out);
        return 0;
    }
    if (strcmp(word, "DumpCidTable") == 0) {
        DumpCidTable(out, 0);
        return 0;
    }
    out->Printf("%s", kUsage);
    return 0;
}

int UdpCommand(void* context, Writable* out, int argc, const char* const argv[]) {
    // Lets a plain function pointer lead to the object. The cast is unchecked, so context has to
    // be the address of a UdpSessionMgr itself, not of one of its bases.
    if (context == nullptr) return 0;
    return static_cast<UdpSessionMgr*>(context)->Console(out, argc, argv);
}

}  // namespace Morvane
