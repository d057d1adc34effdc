// Packet ids for chopped packets, per destination key.
//
// A packet cut into several segments carries an id 1..127 in each of them,
// and the receiver reassembles per sender and id, so two packets to one
// destination never hold the same id at once. DestPacketIdMgr keeps the ids
// of one destination: a table of 128 words, 0 for a free id, otherwise the
// 32-bit token of the chopper that holds it (never its address). Ids are
// handed out in rotation, so a freed id comes back only after the others
// were tried. PacketIdMgr keeps one record per destination key in 257
// buckets, shared by every service level and core that is given it.
//
// Event-loop thread only.
#pragma once

#include <cstdint>

#include "foundation/core/dhash_table.h"

class Writable;

namespace Morvane::QoS::Distributor {

class DestPacketIdMgr {
  public:
    static constexpr uint32_t kIds = 128;

    explicit DestPacketIdMgr(uint16_t key = 0) : m_key(key) {}
    DestPacketIdMgr(const DestPacketIdMgr&) = delete;
    DestPacketIdMgr& operator=(const DestPacketIdMgr&) = delete;
    virtual ~DestPacketIdMgr();

    // Allocates the table (null when memory runs out), then Reset.
    void Init();
    // Every id free, the rotation back at 0; ids held are forgotten.
    void Reset();
    // An id 1..127 now held by requester (a non-zero token), or -1 when all
    // are held or there is no table.
    int Allocate(uint32_t requester);
    // Frees ids 1..127 whoever holds them; anything else is ignored.
    void Free(int id);
    void Print(Writable* out) const;

    uint16_t GetKey() const { return m_key; }
    // The holder of an id, 0 when free or out of range.
    uint32_t HolderOf(int id) const;
    uint32_t GetNext() const { return m_next; }

  private:
    uint16_t m_key;
    uint32_t* m_table = nullptr;  // kIds words, 512 bytes
    uint32_t m_next = 0;          // where the next search starts
};

class PacketIdMgr {
  public:
    static constexpr uint32_t kBuckets = 257;

    PacketIdMgr() = default;
    PacketIdMgr(const PacketIdMgr&) = delete;
    PacketIdMgr& operator=(const PacketIdMgr&) = delete;
    virtual ~PacketIdMgr();

    virtual DestPacketIdMgr* Find(uint16_t key) const;
    // The record of key, made (in front of its bucket) when there is none.
    virtual DestPacketIdMgr* FindOrAdd(uint16_t key);
    // The keys 0..127 that have a record.
    virtual void Status(Writable* out) const;
    // "status", "dest N", "dest N reset"; words start after the command.
    virtual void Console(Writable* out, int argc, const char* const argv[]);

    uint32_t Count() const { return m_table.Count(); }

  private:
    static uint32_t HashOf(DestPacketIdMgr* const& record) { return record->GetKey(); }

    // Nodes own their record.
    struct Node : Dlist<DestPacketIdMgr*>::Node {
        explicit Node(DestPacketIdMgr* record) : Dlist<DestPacketIdMgr*>::Node(record) {}
        ~Node() override { delete m_value; }
    };

    DHashTable<DestPacketIdMgr*, kBuckets, &PacketIdMgr::HashOf> m_table;
};

}  // namespace Morvane::QoS::Distributor
