#include "messages/mesh/mesh_messages.h"

namespace Morvane {

namespace {

void Put16(uint8_t* to, uint16_t value) {
    to[0] = static_cast<uint8_t>(value >> 8);
    to[1] = static_cast<uint8_t>(value);
}

void Put32(uint8_t* to, uint32_t value) {
    to[0] = static_cast<uint8_t>(value >> 24);
    to[1] = static_cast<uint8_t>(value >> 16);
    to[2] = static_cast<uint8_t>(value >> 8);
    to[3] = static_cast<uint8_t>(value);
}

uint16_t Get16(const uint8_t* from) { return static_cast<uint16_t>(from[0] << 8 | from[1]); }

uint32_t Get32(const uint8_t* from) {
    return uint32_t{from[0]} << 24 | uint32_t{from[1]} << 16 | uint32_t{from[2]} << 8 | from[3];
}

void Store(uint8_t* to, const SatArpEntry& entry) {
    Put32(to, entry.m_ipAddress);
    Put16(to + 4, entry.m_vlan);
    Put16(to + 6, entry.m_hdlcAddress);
    Put32(to + 8, entry.m_remove);
}

void Load(const uint8_t* from, SatArpEntry* entry) {
    entry->m_ipAddress = Get32(from);
    entry->m_vlan = Get16(from + 4);
    entry->m_hdlcAddress = Get16(from + 6);
    entry->m_remove = Get32(from + 8);
}

void Store(uint8_t* to, const MeshRouteEntry& entry) {
    Put16(to, entry.m_vlan);
    to[2] = entry.m_metric;
    to[3] = 0;
    Put32(to + 4, entry.m_network);
    Put32(to + 8, entry.m_netmask);
    Put32(to + 12, entry.m_nextHop);
}

void Load(const uint8_t* from, MeshRouteEntry* entry) {
    entry->m_vlan = Get16(from);
    entry->m_metric = from[2];
    entry->m_network = Get32(from + 4);
    entry->m_netmask = Get32(from + 8);
    entry->m_nextHop = Get32(from + 12);
}

void Store(uint8_t* to, const uint16_t& entry) { Put16(to, entry); }

void Load(const uint8_t* from, uint16_t* entry) { *entry = Get16(from); }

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

ArpUpdateMsg::ArpUpdateMsg(const void* data, uint32_t length) : Message(kType, kVersion) {
    DecodeReceived(data, length);
}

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

MeshrpUpdateMsg::MeshrpUpdateMsg(const void* data, uint32_t length) : Message(kType, kVersion) {
    DecodeReceived(data, length);
}

bool MeshrpUpdateMsg::XdrProc(CXDR* xdr) {
    return Message::XdrProc(xdr) && xdr->XdrUInt(&m_inrouteGroupId) &&
           CodeBlock(xdr, &m_entries, MeshRouteEntry::kBytes);
}

// ---------------------------------------------------------------- MeshTxmodeUpdateMsg

MeshTxmodeUpdateMsg::MeshTxmodeUpdateMsg(const void* data, uint32_t length)
    : Message(kType, kVersion) {
    DecodeReceived(data, length);
}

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

MeshStatusMsg::MeshStatusMsg(const void* data, uint32_t length) : Message(kType, kVersion) {
    DecodeReceived(data, length);
}

bool MeshStatusMsg::XdrProc(CXDR* xdr) {
    return Message::XdrProc(xdr) && xdr->XdrInt(&m_reserved1) && xdr->XdrInt(&m_reserved2) &&
           xdr->XdrFloat(&m_reserved3) && xdr->XdrBool(&m_in_mesh);
}
