// Morvane::RmtMeshArp: the remote's mesh ARP table, which maps (VLAN id, IPv4
// address) to the HDLC address of the remote of the inroute group that owns
// the address, as the hub announces it; entries the hub stops announcing age
// out on the "mesh-arp" timer. It also holds the mesh transmit mode the hub
// sets.
//
// One table per process (Instance). The entries stay in learning order, which
// the console listing and the aging walk follow; an index on (VLAN, address)
// beside them serves the look-ups, which run per packet on the packet MUX's
// down side. Layers below this one reach the table through the callbacks the
// stack installs (MeshArpLookup and friends). Event-loop thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <unordered_map>

#include "foundation/core/dlist.h"
#include "foundation/core/ip_addr.h"
#include "foundation/loop/timer.h"

class Writable;

namespace Morvane {

class RmtMeshArp : public Timer::Periodic {
  public:
    static constexpr uint32_t kDefaultAgeInterval = 30;
    // Ticks an entry survives unrefreshed; it is deleted at the next one.
    static constexpr int32_t kTtl = 3;
    static constexpr uint8_t kModeStar = 0;
    static constexpr uint8_t kModeMesh = 1;
    static constexpr const char* kCommand = "rmtarp";
    static constexpr const char* kCommandHelp = "Mesh ARP table";

    struct RmtMeshArpEntry {
        uint16_t m_hdlc = 0;
        uint16_t m_vlan = 0;
        IpAddr m_address;
        int32_t m_ttl = kTtl;
    };

    // Told of each HDLC address learnt and each one dropped.
    class Owner {
      public:
        virtual ~Owner() = default;
        virtual void OnMeshHdlcLearnt(uint16_t hdlc) = 0;
        virtual void OnMeshHdlcDropped(uint16_t hdlc) = 0;
    };

    // The owner may be null. Aging waits for Reload.
    explicit RmtMeshArp(Owner* owner = nullptr);
    // Deletes the entries without telling the owner; leaves Instance empty
    // when it named this table.
    ~RmtMeshArp() override;
    RmtMeshArp(const RmtMeshArp&) = delete;
    RmtMeshArp& operator=(const RmtMeshArp&) = delete;

    // The process-wide table; null until one is set.
    static RmtMeshArp* Instance();
    static void SetInstance(RmtMeshArp* table);

    // Empties the table; a non-zero interval becomes the aging period; aging
    // restarts when mesh is on and stays stopped otherwise.
    bool Reload(uint32_t interval, bool mesh_on);
    void OnTimeout(uint32_t now) override;
    // Every entry removed, the owner told of each.
    void Clear();
    // Learns or refreshes (vlan, address); a changed HDLC address replaces
    // the old one without a word to the owner.
    void Update(uint16_t hdlc, uint16_t vlan, IpAddr address);
    // The entry matching all three, if any; the owner is told.
    void Remove(uint16_t hdlc, uint16_t vlan, IpAddr address);
    const RmtMeshArpEntry* Find(uint16_t vlan, IpAddr address) const;
    // 0 when (vlan, address) is unknown. Inline: it runs per packet.
    uint16_t LookupHdlc(uint16_t vlan, IpAddr address) const {
        auto found = m_index.find(Key(vlan, address));
        return found == m_index.end() ? 0 : found->second.m_hdlc;
    }
    // Writes the HDLC address of (vlan, address) into the record when known.
    void Resolve(RmtMeshArpEntry& record) const;
    void SetMode(uint8_t mode) { m_mode = mode; }
    uint8_t GetMode() const { return m_mode; }
    // The rows in learning order, then the mode line.
    void Show(Writable* out) const;

    uint32_t GetAgeInterval() const { return m_age_interval; }
    uint32_t Count() const { return m_entries.Count(); }
    // In learning order.
    template <typename Visit>
    void ForEach(Visit visit) const {
        for (const Node* node = m_entries.First(); node; node = m_entries.Next(node))
            visit(node->m_value);
    }

    // "rmtarp": the table of Instance, or the usage for any word behind it.
    static int ConsoleCommand(void* context, Writable* out, int argc, const char* const argv[]);
    // Registers "rmtarp"; the context is what removes it with its commands.
    static bool RegisterCommand(void* context);

  private:
    using List = Dlist<RmtMeshArpEntry>;
    using Node = List::Node;
    static uint64_t Key(uint16_t vlan, IpAddr address) {
        return static_cast<uint64_t>(vlan) << 32 | address.ToU32();
    }
    void Drop(Node* node);

    // The HDLC address rides beside the node, so that the per-packet look-up
    // needs no second memory access.
    struct Slot {
        Node* m_node;
        uint16_t m_hdlc;
    };

    List m_entries;
    std::unordered_map<uint64_t, Slot> m_index;
    Owner* m_owner;
    uint32_t m_age_interval = kDefaultAgeInterval;
    uint8_t m_mode = kModeMesh;
};

// What the layers below reach the process-wide table through (each answers
// as for an empty table while there is none): the packet MUX's look-up of a
// mesh next hop, and the mesh marker's resolve and mode read.
std::function<uint16_t(uint16_t vlan, uint32_t address)> MeshArpLookup();
std::function<bool(uint16_t vlan, uint32_t address, uint16_t* hdlc)> MeshArpResolver();
std::function<uint8_t()> MeshArpModeReader();

}  // namespace Morvane
