/*
 * Hands out packet ids by scanning a per-destination table from the slot after the last grant, and
 * keeps those tables in a hash of records made on first use. A caller gets an initialised record
 * from FindOrAdd, then pairs Allocate with Free. Records live as long as the PacketIdMgr; Console
 * prints or resets them but does not make new ones.
 */
#include "qos/distributor/packet_id_mgr.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "foundation/core/trace.h"

namespace Morvane::QoS::Distributor {

namespace {

// An address as the texts print it: its low 32 bits.
uint32_t Low32(const void* address) {
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(address));
}

constexpr const char kUsage[] = "Usage: status|dest #";

}  // namespace

DestPacketIdMgr::~DestPacketIdMgr() { delete[] m_table; }

// A second call keeps the table and only resets it.
void DestPacketIdMgr::Init() {
    if (m_table == nullptr) m_table = new (std::nothrow) uint32_t[kIds];
    Reset();
}

void DestPacketIdMgr::Reset() {
    if (m_table != nullptr) std::memset(m_table, 0, kIds * sizeof m_table[0]);
    m_next = 0;
}

// Makes at most one full circle, ending when n is back at start. If m_next is 127 and 127 is held,
// i goes to 0, which is skipped, then to 1; a free 1 is granted and m_next becomes 2. A failed
// search leaves m_next alone.
int DestPacketIdMgr::Allocate(uint32_t requester) {
    if (m_table == nullptr) return -1;
    const uint32_t start = m_next;
    uint32_t i = start;
    int id = -1;
    for (;;) {
        const uint32_t n = (i + 1) % kIds;
        if (i != 0 && m_table[i] == 0) {
            id = static_cast<int>(i);
            m_table[i] = requester;
            m_next = n;
        }
        if (id > 0 || n == start) break;
        i = n;
    }
    return id;
}

void DestPacketIdMgr::Free(int id) {
    if (m_table == nullptr || id < 1 || id >= static_cast<int>(kIds)) return;
    m_table[id] = 0;
}

uint32_t DestPacketIdMgr::HolderOf(int id) const {
    if (m_table == nullptr || id < 0 || id >= static_cast<int>(kIds)) return 0;
    return m_table[id];
}

void DestPacketIdMgr::Print(Writable* out) const {
    if (out == nullptr) return;
    out->Printf("\nPACKET_ID_MGR [0x%X]: Destination [0x%X], m_next [0x%X]", Low32(this),
                static_cast<unsigned>(m_key), m_next);
    if (m_table == nullptr) return;
    for (uint32_t i = 0; i < kIds; ++i) {
        if (m_table[i] != 0) out->Printf("\n0x%X[PKT_ID]\t0x%X[REQUESTER]", i, m_table[i]);
    }
}

PacketIdMgr::~PacketIdMgr() { m_table.Clear(); }

// Keys can share a bucket (5 and 262), so the key itself is compared as well.
DestPacketIdMgr* PacketIdMgr::Find(uint16_t key) const {
    auto* node = m_table.Find(key, [key](DestPacketIdMgr* const& r) { return r->GetKey() == key; });
    return node ? node->m_value : nullptr;
}

DestPacketIdMgr* PacketIdMgr::FindOrAdd(uint16_t key) {
    if (DestPacketIdMgr* found = Find(key)) return found;
    auto* record = new DestPacketIdMgr(key);
    record->Init();
    // The node owns the record from here on, so callers must not delete it.
    m_table.PushFront(new Node(record));
    return record;
}

void PacketIdMgr::Status(Writable* out) const {
    if (out == nullptr) return;
    out->Printf("Valid PacketIDMgr [Dest, Mgr]: ");
    for (uint32_t key = 0; key < DestPacketIdMgr::kIds; ++key) {
        if (const DestPacketIdMgr* record = Find(static_cast<uint16_t>(key)))
            out->Printf("[0x%X, 0x%X] ", key, Low32(record));
    }
}

void PacketIdMgr::Console(Writable* out, int argc, const char* const argv[]) {
    if (out == nullptr) return;
    if (argc == 1 && std::strcmp(argv[0], "status") == 0) {
        Status(out);
        return;
    }
    // The argc tests come first, so argv[2] is read only when there are three words.
    if ((argc == 2 || argc == 3) && std::strcmp(argv[0], "dest") == 0 &&
        (argc == 2 || std::strcmp(argv[2], "reset") == 0)) {
        const uint16_t key = static_cast<uint16_t>(std::strtoul(argv[1], nullptr, 10));
        DestPacketIdMgr* record = Find(key);
        if (record == nullptr) {
            out->Printf("Invalid destination\n");
        } else if (argc == 2) {
            record->Print(out);
        } else {
            record->Reset();
        }
        return;
    }
    out->Printf("%s", kUsage);
}

}  // namespace Morvane::QoS::Distributor
