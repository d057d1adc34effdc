#include "accel/flow/flow_tables.h"

namespace {

template <typename T, typename Equal>
bool RemoveFirst(Dlist<T>& bucket, Equal equal) {
    for (auto* node = bucket.First(); node != nullptr; node = bucket.Next(node)) {
        if (equal(node->m_value)) {
            delete node;
            return true;
        }
    }
    return false;
}

}  // namespace

FlowTable::Node* FindFlow(const FlowTable& table, const AddrPrtSession& key) {
    return table.Find(key.Hash(), [&key](const AddrPrtSession& entry) { return entry == key; });
}

FlowTable::Node* FindFlowForward(const FlowTable& table, const uint8_t* vlan_word,
                                 const uint8_t* ip, const uint8_t* l4, uint32_t type) {
    AddrPrtSession key;
    key.SetType(type);
    key.SetForward(vlan_word, ip, l4);
    return FindFlow(table, key);
}

FlowTable::Node* FindFlowReversed(const FlowTable& table, const uint8_t* vlan_word,
                                  const uint8_t* ip, const uint8_t* l4, uint32_t type) {
    AddrPrtSession key;
    key.SetType(type);
    key.SetReversed(vlan_word, ip, l4);
    return FindFlow(table, key);
}

CidTable::Node* FindCid(const CidTable& table, uint32_t key) {
    return table.Find(key, [key](const CidSession& entry) { return entry.m_key == key; });
}

Morvane::SSRCSession* FindSsrc(const SsrcTable& table, uint32_t ssrc) {
    auto* node = table.Find(
        ssrc, [ssrc](const Morvane::SSRCSession& entry) { return entry.m_ssrc == ssrc; });
    return node ? &node->m_value : nullptr;
}

bool RemoveKey(Dlist<AddrPrtSession>& bucket, const AddrPrtSession& key) {
    return RemoveFirst(bucket, [&key](const AddrPrtSession& entry) { return entry == key; });
}

bool RemoveKey(Dlist<CidSession>& bucket, uint32_t key) {
    return RemoveFirst(bucket, [key](const CidSession& entry) { return entry.m_key == key; });
}

bool RemoveKey(Dlist<Morvane::SSRCSession>& bucket, uint32_t ssrc) {
    return RemoveFirst(bucket,
                       [ssrc](const Morvane::SSRCSession& entry) { return entry.m_ssrc == ssrc; });
}

bool RemoveFlow(FlowTable& table, const AddrPrtSession& key) {
    FlowTable::Node* node = FindFlow(table, key);
    if (node == nullptr) return false;
    table.Delete(node);
    return true;
}

bool RemoveCid(CidTable& table, uint32_t key) {
    CidTable::Node* node = FindCid(table, key);
    if (node == nullptr) return false;
    table.Delete(node);
    return true;
}
