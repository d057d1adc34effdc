// Finding, creating, numbering and freeing the spoofed sessions.
#include <cstring>

#include "accel/spoof/spoof_mgr.h"
#include "foundation/core/byte_order.h"
#include "foundation/net/checksum.h"
#include "net/icmp/icmp_intercept.h"

namespace Morvane {

namespace {

constexpr uint8_t kTcpSyn = 0x02;
constexpr uint8_t kTcpRst = 0x04;
constexpr uint32_t kNoCid = 0xFFFFFFFFu;

}  // namespace

uint32_t SpoofMgr::FlowKeyHash(const AddrPrtSession& key) {
    uint64_t h = (uint64_t{key.m_addr_a} << 32 | key.m_addr_b) * 0x9E3779B97F4A7C15ull;
    h ^= (uint64_t{key.m_vlan} << 32 | uint32_t{key.m_port_a} << 16 | key.m_port_b) +
         0x7F4A7C159E3779B9ull + (h << 6) + (h >> 2);
    h ^= h >> 29;
    return static_cast<uint32_t>(h ^ (h >> 32));
}

SpoofMgr::FlowSlot SpoofMgr::FlowSlotOf(const AddrPrtSession& key) {
    FlowSlot slot;
    slot.hash = FlowKeyHash(key);
    slot.vlan = key.m_vlan;
    slot.addr_a = key.m_addr_a;
    slot.addr_b = key.m_addr_b;
    slot.ports = uint32_t{key.m_port_a} << 16 | key.m_port_b;
    return slot;
}

const SpoofMgr::FlowSlot* SpoofMgr::FindFlowSlot(const AddrPrtSession& key) const {
    const FlowSlot want = FlowSlotOf(key);
    return m_flow_index.Find(want.hash, [&want](const FlowSlot& slot) {
        return slot.addr_a == want.addr_a && slot.addr_b == want.addr_b &&
               slot.ports == want.ports && slot.vlan == want.vlan;
    });
}

FlowTable::Node* SpoofMgr::LookupFlow(const AddrPrtSession& key) const {
    if (!m_flow_index.Usable()) {
        return m_flow_table.Find(key.Hash(),
                                 [&key](const AddrPrtSession& flow) { return flow == key; });
    }
    const FlowSlot* slot = FindFlowSlot(key);
    return slot != nullptr ? slot->key : nullptr;
}

void* SpoofMgr::LookupFlowUser(const AddrPrtSession& key) const {
    if (!m_flow_index.Usable()) {
        FlowTable::Node* node = LookupFlow(key);
        return node != nullptr ? node->m_value.m_user : nullptr;
    }
    const FlowSlot* slot = FindFlowSlot(key);
    return slot != nullptr ? slot->user : nullptr;
}

void SpoofMgr::AddFlow(FlowTable::Node* node) {
    m_flow_table.PushBack(node);
    FlowSlot slot = FlowSlotOf(node->m_value);
    slot.key = node;
    slot.user = node->m_value.m_user;
    m_flow_index.Add(slot);
}

void SpoofMgr::DeleteFlow(FlowTable::Node* node) {
    m_flow_index.Remove(node, FlowKeyHash(node->m_value));
    m_flow_table.Delete(node);
}

const SpoofMgr::CidSlot* SpoofMgr::FindCidSlot(uint32_t cid) const {
    return m_cid_index.Find(MixHash64(cid), [cid](const CidSlot& slot) { return slot.cid == cid; });
}

CidTable::Node* SpoofMgr::LookupCid(uint32_t cid) const {
    if (!m_cid_index.Usable()) {
        return m_cid_table.Find(CidSession::Hash(CidSession{cid, nullptr}),
                                [cid](const CidSession& entry) { return entry.m_key == cid; });
    }
    const CidSlot* slot = FindCidSlot(cid);
    return slot != nullptr ? slot->key : nullptr;
}

void SpoofMgr::AddCid(CidTable::Node* node) {
    m_cid_table.PushBack(node);
    m_cid_index.Add(CidSlot{node, node->m_value.m_session, MixHash64(node->m_value.m_key),
                            node->m_value.m_key});
}

void SpoofMgr::DeleteCid(CidTable::Node* node) {
    m_cid_index.Remove(node, MixHash64(node->m_value.m_key));
    m_cid_table.Delete(node);
}

AddrPrtSession SpoofMgr::SessionKey(SpoofSession* session) {
    AddrPrtSession key;
    key.SetWithVlan(session->m_vlan, session->ToLocalIp(), session->ToLocalTcp());
    return key;
}

SpoofSession* SpoofMgr::FindLocalSession(uint32_t now, bool may_create, MssgBuf* buffer,
                                         uint8_t* ip, uint8_t* tcp) {
    AddrPrtSession key;
    key.SetReversedWithVlan(LinkVlanOf(buffer), ip, tcp);
    if (void* user = LookupFlowUser(key)) return static_cast<SpoofSession*>(user);
    if (!may_create) return nullptr;
    // The whole prefix only for a new session: a hit needs the VLAN alone.
    SpoofLinkRecord link;
    CopyLinkPrefix(&link, buffer);
    FlowTable::Node* node = InsertLocalSession(now, link, key, ip, tcp, buffer);
    return node != nullptr ? static_cast<SpoofSession*>(node->m_value.m_user) : nullptr;
}

CidTable::Node* SpoofMgr::FindRemoteSession(uint32_t now, uint32_t cid, MssgBuf* buffer,
                                            uint8_t* ip, uint8_t* tcp) {
    const uint32_t vlan = LinkVlanOf(buffer);
    AddrPrtSession key;
    key.SetWithVlan(vlan, ip, tcp);
    CidTable::Node* entry = nullptr;
    void* found_session = nullptr;
    if (!m_cid_index.Usable()) {
        entry = LookupCid(cid);
        if (entry != nullptr) found_session = entry->m_value.m_session;
    } else if (const CidSlot* slot = FindCidSlot(cid)) {
        entry = slot->key;
        found_session = slot->session;
    }
    const bool found = entry != nullptr;
    if (entry != nullptr) {
        auto* session = static_cast<SpoofSession*>(found_session);
        if (session->m_vlan == vlan && SessionKey(session) == key) return entry;
        m_counters.IncInt(CidRecycleReset);
        if (Tracing(session)) {
            TraceAt(1, session,
                    "Spoof cid %d, rx'd packet from a new session in existing CID!\n Session "
                    "destroyed:\n\t",
                    static_cast<int>(cid));
            TraceLine(1, session);
            TraceAt(1, session, " Offending packet:\n\t");
            TraceSession(1, ip, tcp, session);
        }
        KillSession(now, session, "CidRecycleReset",
                    MakeResetCause(Option(kErrorReportMethod), kCauseNewSessionInCid,
                                   "(%d) Spoof cid %d", kPlaceCidRecycle, static_cast<int>(cid)));
        session->m_rx_cid = kNoCid;
        DeleteCid(entry);
    }
    if (!found)
        TraceAt(3, nullptr, "Spoof rx remote packet, session with cid %d not found\n",
                static_cast<int>(cid));
    FlowTable::Node* flow = LookupFlow(key);
    if (flow == nullptr) {
        if (tcp[13] & kTcpRst) return nullptr;
        SpoofLinkRecord link;
        CopyLinkPrefix(&link, buffer);
        return InsertRemoteSession(now, cid, link, key, ip, tcp, buffer);
    }
    auto* session = static_cast<SpoofSession*>(flow->m_value.m_user);
    if (session->m_rx_cid == kNoCid) {
        session->m_rx_cid = cid;
        auto* node = new CidTable::Node(CidSession{cid, session});
        AddCid(node);
        TraceAt(2, session, "Associating rx cid %d with Session:\n", static_cast<int>(cid));
        TraceLine(2, session);
        return node;
    }
    m_counters.IncInt(RecycleReset);
    TraceAt(1, session,
            "Spoof session addr/port matched in different rxCID (%d)- Killing old session and "
            "refusing new (rxCID:%d)\n",
            static_cast<int>(session->m_rx_cid), static_cast<int>(cid));
    KillSession(
        now, session, "RecycleReset",
        MakeResetCause(Option(kErrorReportMethod), kCauseDifferentRxCid,
                       "(%d) m_rx_cid = %u, cid = %u", kPlaceRecycle, session->m_rx_cid, cid));
    return nullptr;
}

FlowTable::Node* SpoofMgr::InsertLocalSession(uint32_t now, const SpoofLinkRecord& link,
                                              const AddrPrtSession& key, uint8_t* ip, uint8_t* tcp,
                                              MssgBuf* buffer) {
    auto* node = new FlowTable::Node(key);
    SpoofSession* session = CreateLocalSession(now, link, ip, tcp, buffer);
    if (session == nullptr) {
        delete node;
        return nullptr;
    }
    node->m_value.m_user = session;
    node->m_value.m_type = AddrPrtSession::kTypeDefault;
    AddFlow(node);
    return node;
}

CidTable::Node* SpoofMgr::InsertRemoteSession(uint32_t now, uint32_t cid,
                                              const SpoofLinkRecord& link,
                                              const AddrPrtSession& key, uint8_t* ip, uint8_t* tcp,
                                              MssgBuf* buffer) {
    auto* entry = new CidTable::Node(CidSession{cid, nullptr});
    auto* flow = new FlowTable::Node(key);
    SpoofSession* session = CreateRemoteSession(now, link, ip, tcp, buffer);
    if (session == nullptr) {
        delete entry;
        delete flow;
        return nullptr;
    }
    entry->m_value.m_session = session;
    session->m_rx_cid = cid;
    AddCid(entry);
    flow->m_value.m_user = session;
    flow->m_value.m_type = AddrPrtSession::kTypeDefault;
    AddFlow(flow);
    return entry;
}

void SpoofMgr::BindTimers(SpoofSession* session) {
    SpoofTimer* timers[] = {&session->m_fwd_ack_timer, &session->m_retx_timer,
                            &session->m_fake_ack_timer, &session->m_stall_timer,
                            &session->m_rate_timer};
    for (SpoofTimer* timer : timers) {
        timer->m_group_set = &m_timer_set;
        timer->m_context.m_session = session;
    }
    session->m_fwd_ack_timer.m_callback = MakeCallback(this, &SpoofMgr::fwd_ack_timer_cb);
    session->m_retx_timer.m_callback = MakeCallback(this, &SpoofMgr::retx_timer_cb);
    session->m_fake_ack_timer.m_callback = MakeCallback(this, &SpoofMgr::fake_ack_timer_cb);
    session->m_stall_timer.m_callback = MakeCallback(this, &SpoofMgr::stall_timer_cb);
    session->m_rate_timer.m_callback = MakeCallback(this, &SpoofMgr::overshot_timer_cb);
}

void SpoofMgr::InitSession(SpoofSession* session, const SpoofLinkRecord& link) {
    session->m_vlan = link.m_vlan;
    session->m_service_level = 0;
    session->m_slq = &m_slqs[0];
    session->m_to_local_link = link;
    session->m_to_remote_link = link;
    uint8_t base[40] = {0x45, 0, 0, 40, 0, 0, 0x40, 0, 127, 6};
    base[32] = 0x50;
    base[33] = 0x10;
    memcpy(session->m_to_local_ip, base, sizeof base);
    memcpy(session->m_to_remote_ip, base, sizeof base);
    session->m_rx_cid = kNoCid;
    session->m_not_on_queue_reason = "nothing to send";
    const int32_t peer = Option(kPeerRetxBufferSize);
    if (Option(kThrottleEnabled) == 1) {
        session->m_rate_weight = 0.125;
        session->m_client_retx_buffer_size = static_cast<uint32_t>(peer / 8);
    } else {
        session->m_rate_weight = 1.0;
        session->m_client_retx_buffer_size = static_cast<uint32_t>(peer);
    }
    session->m_cwnd = static_cast<uint16_t>(m_options.GetUInt(kOosBufferSize));
    session->m_ssthresh = session->m_cwnd;
    session->m_detect_mss = static_cast<uint16_t>(Option(kDefaultMaxMss));
    session->m_remote_mss = session->m_detect_mss;
    session->m_tx_mtu = 0xFFFF;
    session->m_accel_mss = static_cast<uint16_t>(Option(kAccelMss));
}

SpoofSession* SpoofMgr::AllocSession(uint32_t now, const SpoofLinkRecord& link) {
    const int32_t limit = Option(kMaxSessions);
    if (limit >= 0 && m_sessions.Count() >= static_cast<uint32_t>(limit)) {
        m_counters.IncInt(SessionLimitExceeded);
        return nullptr;
    }
    auto* session = new SpoofSession();
    ++m_sessions_created;
    if (!(m_probe_slq_timer.IsActive() && m_probe_slq_timer.m_kind == SpoofTimer::kProbeSlq))
        m_probe_slq_timer.Start(SpoofTimer::kProbeSlq, now,
                                static_cast<uint32_t>(Option(kProbeSlqTimeoutMs)));
    BindTimers(session);
    InitSession(session, link);
    const int cid = AllocateTxCid();
    if (cid < 0) {
        delete session;
        ++m_sessions_destroyed;
        return nullptr;
    }
    session->m_tx_cid = static_cast<uint32_t>(cid);
    RangeListInsert(m_used_cids, cid);
    m_sessions.PushBack(&session->m_session_node);
    m_counters.SetInt(SessionCount, static_cast<int32_t>(m_sessions.Count()));
    return session;
}

void SpoofMgr::WriteL2Addresses(SpoofSession* session, const uint8_t* frame, bool from_local) {
    // To-local frames go to the client from the far side's address as seen
    // on the frame; to-remote frames the other way.
    uint8_t* to_local = session->m_to_local_link.m_header;
    uint8_t* to_remote = session->m_to_remote_link.m_header;
    uint8_t* swapped = from_local ? to_local : to_remote;
    uint8_t* kept = from_local ? to_remote : to_local;
    memcpy(kept, frame, 14);
    memcpy(swapped, frame + 6, 6);
    memcpy(swapped + 6, frame, 6);
    memcpy(swapped + 12, frame + 12, 2);
}

void SpoofMgr::FillTemplates(SpoofSession* session, const uint8_t* ip, const uint8_t* tcp,
                             bool from_local) {
    uint8_t* as_packet = from_local ? session->ToRemoteIp() : session->ToLocalIp();
    uint8_t* reversed = from_local ? session->ToLocalIp() : session->ToRemoteIp();
    memcpy(as_packet + 12, ip + 12, 8);
    memcpy(as_packet + 20, tcp, 4);
    memcpy(reversed + 12, ip + 16, 4);
    memcpy(reversed + 16, ip + 12, 4);
    memcpy(reversed + 20, tcp + 2, 2);
    memcpy(reversed + 22, tcp, 2);
    session->ToLocalIp()[1] = ip[1];
    session->ToRemoteIp()[1] = ip[1];
    Ipv4SetHeaderChecksum(session->ToLocalIp());
    Ipv4SetHeaderChecksum(session->ToRemoteIp());
}

void SpoofMgr::FreeSessionRecord(SpoofSession* session) {
    if (session->m_tx_cid != kNoCid)
        RangeListRemove(m_used_cids, static_cast<int>(session->m_tx_cid));
    session->m_tx_cid = kNoCid;
    if (session->m_session_node.m_list) m_sessions.Remove(&session->m_session_node);
    ReturnCompressionRight(session);
    delete session;
    ++m_sessions_destroyed;
    m_counters.SetInt(SessionCount, static_cast<int32_t>(m_sessions.Count()));
}

SpoofSession* SpoofMgr::CreateLocalSession(uint32_t now, const SpoofLinkRecord& link, uint8_t* ip,
                                           uint8_t* tcp, MssgBuf* buffer) {
    SpoofSession* session = AllocSession(now, link);
    if (session == nullptr) return nullptr;
    if (m_mode == 1 && (buffer->m_flags & kSpoofFlagFrame))
        WriteL2Addresses(session, buffer->Data(), true);
    FillTemplates(session, ip, tcp, true);
    TraceAt(1, session, "Spoof session created (lclpkt), %d exist\n", Counter(SessionCount));
    TraceLine(3, session);
    if (tcp[13] & kTcpSyn) return session;
    if (Option(kAccelConnect) != 0 && (RangeListContains(m_accel_ports, LoadBe16(tcp)) ||
                                       RangeListContains(m_accel_ports, LoadBe16(tcp + 2)))) {
        TraceAt(3, session, " Cannot resurrect accelerated session\n");
        FreeSessionRecord(session);
        return nullptr;
    }
    m_counters.IncInt(RessurectedLocalPacket);
    TraceAt(3, session, " Local session is ressurected\n");
    session->m_con_up_local = 1;
    session->m_con_up_remote = 1;
    const uint32_t seq = LoadBe32(tcp + 4);
    const uint32_t ack = LoadBe32(tcp + 8);
    session->SetNs(ack);
    session->m_Va = ack;
    session->SetNr(seq);
    session->m_rmt_Va = seq;
    session->m_oos_Nr = seq;
    session->m_compress_start = seq;
    SetServiceLevel(session, buffer->m_service_level % kServiceLevelQueues, buffer->m_mux_key);
    SetSynIdleTimer(now, session);
    return session;
}

SpoofSession* SpoofMgr::CreateRemoteSession(uint32_t now, const SpoofLinkRecord& link, uint8_t* ip,
                                            uint8_t* tcp, MssgBuf* buffer) {
    SpoofSession* session = AllocSession(now, link);
    if (session == nullptr) return nullptr;
    if (m_mode == 1 && (buffer->m_flags & kSpoofFlagFrame))
        WriteL2Addresses(session, buffer->Data(), false);
    FillTemplates(session, ip, tcp, false);
    const uint32_t seq = LoadBe32(tcp + 4);
    const uint32_t ack = LoadBe32(tcp + 8);
    session->SetNs(seq);
    TraceAt(1, session, "Spoof session created (rmtpkt), %d exist\n", Counter(SessionCount));
    TraceLine(3, session);
    if (tcp[13] & kTcpSyn) return session;
    m_counters.IncInt(RessurectedRemotePacket);
    TraceAt(3, session, " Remote session is ressurected\n");
    session->m_con_up_local = 1;
    session->m_con_up_remote = 1;
    session->m_Va = seq;
    session->SetNs(seq);
    session->m_rmt_Va = ack;
    session->SetNr(ack);
    session->m_oos_Nr = ack;
    session->m_compress_start = ack;
    session->m_client_window = 4000;
    SetSynIdleTimer(now, session);
    return session;
}

void SpoofMgr::DeleteSession(SpoofSession* session) {
    ReturnCompressionRight(session);
    delete session;
}

void SpoofMgr::ReturnCompressionRight(SpoofSession* session) {
    if (!session->m_compress_right) return;
    session->m_compress_right = 0;
    if (m_compression_holders > 0) --m_compression_holders;
    m_counters.IncInt(NumCompressedSessions, -1);
}

void SpoofMgr::SetServiceLevel(SpoofSession* session, uint32_t service_level,
                               uint16_t virtual_remote) {
    service_level %= kServiceLevelQueues;
    session->m_virtual_remote = virtual_remote;
    if (session->m_slq == &m_slqs[service_level]) {
        session->m_service_level = service_level;
        return;
    }
    const bool registered = session->IsRegistered();
    if (registered) UnregisterSession(session->m_slq, session);
    session->m_service_level = service_level;
    session->m_slq = &m_slqs[service_level];
    if (registered) RegisterSession(session->m_slq, session);
}

void SpoofMgr::OnIcmpMtuExceeded(ICMP_mtu_exceeded* report) {
    if (report == nullptr) return;
    m_counters.IncInt(NumICMP_mtu_exceeded);
    report->m_handled = false;
    FlowTable::Node* node = LookupFlow(report->m_key);
    if (node == nullptr) return;
    auto* session = static_cast<SpoofSession*>(node->m_value.m_user);
    if (report->m_mtu < 68) {
        session->m_tx_mtu = session->m_tx_mtu >= 512 ? 512 : 68;
    } else if (report->m_mtu <= session->m_tx_mtu) {
        session->m_tx_mtu = report->m_mtu;
        TraceAt(3, session, "SpoofMgr: Set Session(TxCID:%d) MTU=%d\n",
                static_cast<int>(session->m_tx_cid), report->m_mtu);
    }
}

}  // namespace Morvane
