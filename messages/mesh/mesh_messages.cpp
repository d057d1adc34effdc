#include "messages/mesh/mesh_messages.h"

#include "messages/xdr/xdr_helpers.h"

namespace Morvane {

namespace {

void Store(uint8_t* to, const SatArpEntry& entry) {
    StoreBe32(to, entry.m_ipAddress);
    StoreBe16(to + 4, entry.m_vlan);
    StoreBe16(to + 6, entry.m_hdlcAddress);
    StoreBe32(to + 8, entry.m_remove);
}

void Load(const uint8_t* from, SatArpEntry* entry) {
    entry->m_ipAddress = LoadBe32(from);
    entry->m_vlan = LoadBe16(from + 4);
    entry->m_hdlcAddress = LoadBe16(from + 6);
    entry->m_remove = LoadBe32(from + 8);
}

void Store(uint8_t* to, const MeshRouteEntry& entry) {
    StoreBe16(to, entry.m_vlan);
    to[2] = entry.m_metric;
    to[3] = 0;
    StoreBe32(to + 4, entry.m_network);
    StoreBe32(to + 8, entry.m_netmask);
    StoreBe32(to + 12, entry.m_nextHop);
}

void Load(const uint8_t* from, MeshRouteEntry* entry) {
    entry->m_vlan = LoadBe16(from);
    entry->m_metric = from[2];
    entry->m_network = LoadBe32(from + 4);
    entry->m_netmask = LoadBe32(from + 8);
    entry->m_nextHop = LoadBe32(from + 12);
}

void Store(uint8_t* to, const uint16_t& entry) { StoreBe16(to, entry); }

void Load(const uint8_t* from, uint16_t* entry) { *entry = LoadBe16(from); }

template <class T>
void DeleteAll(Dlist<T>* list) {
    while (typename Dlist<T>::Node* node = list->First()) delete node;
}

// The count word and the block of records. The bound is checked in 64 bits
// before anything is read or allocated, so no count can wrap it.
template <class T>
bool CodeBlock(CXDR* xdr, Dlist<T>* list, uint32_t recordBytes) {
    uint8_t block[kMaxMeshBlockBytes];
    if (xdr->IsEncoding()) {
        uint32_t count = list->Count();
        if (uint64_t{count} * recordBytes > kMaxMeshBlockBytes) return false;
        uint8_t* at = block;
        for (auto* node = list->First(); node != nullptr; node = list->Next(node)) {
            Store(at, node->m_value);
            at += recordBytes;
        }
        return xdr->XdrUInt(&count) && xdr->XdrOpaque(block, count * recordBytes);
    }
    if (!xdr->IsDecoding()) return false;
    DeleteAll(list);
    uint32_t count = 0;
    if (!xdr->XdrUInt(&count) || uint64_t{count} * recordBytes > kMaxMeshBlockBytes) return false;
    if (!xdr->XdrOpaque(block, count * recordBytes)) return false;
    for (uint32_t i = 0; i < count; ++i) {
        auto* node = new typename Dlist<T>::Node();
        Load(block + i * recordBytes, &node->m_value);
        list->PushBack(node);
    }
    return true;
}

}  // namespace

// ---------------------------------------------------------------- ArpUpdateMsg

bool ArpUpdateMsg::XdrProc(CXDR* xdr) {
    return Message::XdrProc(xdr) && xdr->XdrInt(&m_inrouteGroupId) &&
           CodeBlock(xdr, &m_entries, SatArpEntry::kBytes);
}

bool ArpUpdateMsg::Add(const SatArpEntry& entry) {
    if (SatArpEntry::kBytes * m_entries.Count() + 20 > kMaxMeshAddBytes) return false;
    m_entries.PushBack(new Dlist<SatArpEntry>::Node(entry));
    return true;
}

// ---------------------------------------------------------------- MeshrpUpdateMsg

bool MeshrpUpdateMsg::XdrProc(CXDR* xdr) {
    return Message::XdrProc(xdr) && xdr->XdrUInt(&m_inrouteGroupId) &&
           CodeBlock(xdr, &m_entries, MeshRouteEntry::kBytes);
}

// ---------------------------------------------------------------- MeshTxmodeUpdateMsg

bool MeshTxmodeUpdateMsg::XdrProc(CXDR* xdr) {
    return Message::XdrProc(xdr) && xdr->XdrInt(&m_inrouteGroupId) &&
           CodeBlock(xdr, &m_entries, kEntryBytes);
}

bool MeshTxmodeUpdateMsg::Add(uint16_t entry) {
    if (kEntryBytes * m_entries.Count() + 10 > kMaxMeshAddBytes) return false;
    m_entries.PushBack(new Dlist<uint16_t>::Node(entry));
    return true;
}

}  // namespace Morvane

// ---------------------------------------------------------------- MeshStatusMsg

bool MeshStatusMsg::XdrProc(CXDR* xdr) {
    return Message::XdrProc(xdr) && xdr->XdrInt(&m_reserved1) && xdr->XdrInt(&m_reserved2) &&
           xdr->XdrFloat(&m_reserved3) && xdr->XdrBool(&m_in_mesh);
}
