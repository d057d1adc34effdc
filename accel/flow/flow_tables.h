// The tables the acceleration layers find a flow's state in: by the flow
// itself (AddrPrtSession, 200 buckets), by the context id the far side puts
// in its packets (CidSession, 1024 buckets) and, inside an RTP entry, by the
// stream's SSRC (SSRCSession, 53 buckets).
//
// All are DHashTables: nodes are appended at the tail of their bucket and a
// search takes the first match walking from the head. The owner keeps each
// table's count by inserting and removing through the table. Lookups by
// packet read the addresses and ports big-endian from the packet's bytes.
#pragma once

#include <cstdint>

#include "foundation/core/dhash_table.h"
#include "foundation/core/dlist.h"
#include "net/ipv4/addr_prt_session.h"

namespace Morvane {
class SpoofSession;
class RtpSession;
}  // namespace Morvane

struct CidSession {
    static uint32_t Hash(const CidSession& entry) { return entry.m_key % 1024u; }

    uint32_t m_key = 0;         // the CID, or CID | link id << 16 where links share a table
    void* m_session = nullptr;  // not owned
};

namespace Morvane {
struct SSRCSession {
    static uint32_t Hash(const SSRCSession& entry) { return entry.m_ssrc % 53u; }

    uint32_t m_ssrc = 0;
    RtpSession* m_session = nullptr;  // not owned
};
}  // namespace Morvane

using FlowTable = DHashTable<AddrPrtSession, 200, &AddrPrtSession::HashOf>;
using CidTable = DHashTable<CidSession, 1024, &CidSession::Hash>;
using SsrcTable = DHashTable<Morvane::SSRCSession, 53, &Morvane::SSRCSession::Hash>;

// The first node whose key equals the packet's key in that orientation,
// hashed with the type given.
FlowTable::Node* FindFlowForward(const FlowTable& table, const uint8_t* vlan_word,
                                 const uint8_t* ip, const uint8_t* l4,
                                 uint32_t type = AddrPrtSession::kTypeDefault);
FlowTable::Node* FindFlowReversed(const FlowTable& table, const uint8_t* vlan_word,
                                  const uint8_t* ip, const uint8_t* l4,
                                  uint32_t type = AddrPrtSession::kTypeDefault);
// The first node equal to the key, in the key's own bucket.
FlowTable::Node* FindFlow(const FlowTable& table, const AddrPrtSession& key);
CidTable::Node* FindCid(const CidTable& table, uint32_t key);
Morvane::SSRCSession* FindSsrc(const SsrcTable& table, uint32_t ssrc);

// Deletes the first node of the list equal to the key; false when none.
// The table forms keep the table's count.
bool RemoveKey(Dlist<AddrPrtSession>& bucket, const AddrPrtSession& key);
bool RemoveKey(Dlist<CidSession>& bucket, uint32_t key);
bool RemoveKey(Dlist<Morvane::SSRCSession>& bucket, uint32_t ssrc);
bool RemoveFlow(FlowTable& table, const AddrPrtSession& key);
bool RemoveCid(CidTable& table, uint32_t key);
