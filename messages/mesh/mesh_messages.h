// Mesh messages: the hub's updates to the remotes of an inroute group (which
// addresses sit behind which HDLC address, which routes to use, who transmits
// in mesh mode) and the remote's report of whether it is in the mesh.
//
// An update carries its inroute group, an entry count and the entries as one
// block of fixed-size big-endian records padded to a multiple of 4. A block
// may not exceed kMaxBlockBytes in either direction. Decoding reads the whole
// block before it creates any entry, so a failed decode leaves no entries.
#pragma once

#include <cstdint>

#include "foundation/core/dlist.h"
#include "messages/xdr/message.h"
#include "messages/xdr/xdr.h"

namespace Morvane {

// The largest entry block of an update.
inline constexpr uint32_t kMaxMeshBlockBytes = 1488;
// The size an update may grow to through its add operation.
inline constexpr uint32_t kMaxMeshAddBytes = 1400;

struct SatArpEntry {
    static constexpr uint32_t kBytes = 12;

    uint32_t m_ipAddress = 0;  // as a number: 10.0.0.1 is 0x0A000001
    uint16_t m_vlan = 0;
    uint16_t m_hdlcAddress = 0;
    uint32_t m_remove = 0;  // non-zero: forget the entry
};

struct MeshRouteEntry {
    static constexpr uint32_t kBytes = 16;

    uint16_t m_vlan = 0;
    uint8_t m_metric = 0;  // 16 or more withdraws the route
    // One byte follows the metric on the wire: sent as 0, never read.
    uint32_t m_network = 0;
    uint32_t m_netmask = 0;
    uint32_t m_nextHop = 0;
};

class ArpUpdateMsg : public Message {
  public:
    static constexpr uint16_t kType = 1000;
    static constexpr uint16_t kVersion = 0;
    static constexpr uint32_t kMaxEntries = kMaxMeshBlockBytes / SatArpEntry::kBytes;  // 124

    ArpUpdateMsg() : Message(kType, kVersion) {}
    MRV_RECEIVED_CONSTRUCTOR(ArpUpdateMsg, Message(kType, kVersion))

    bool XdrProc(CXDR* xdr) override;

    // Appends and counts one entry; refuses once 12 x entries + 20 would
    // exceed kMaxMeshAddBytes.
    bool Add(const SatArpEntry& entry);
    const Dlist<SatArpEntry>& GetEntries() const { return m_entries; }
    uint32_t GetCount() const { return m_entries.Count(); }

    int32_t GetInrouteGroupId() const { return m_inrouteGroupId; }
    void SetInrouteGroupId(int32_t group) { m_inrouteGroupId = group; }

  private:
    int32_t m_inrouteGroupId = 0;
    Dlist<SatArpEntry> m_entries;  // owned nodes, in list order
};

class MeshrpUpdateMsg : public Message {
  public:
    static constexpr uint16_t kType = 1001;
    static constexpr uint16_t kVersion = 0;
    static constexpr uint32_t kMaxEntries = kMaxMeshBlockBytes / MeshRouteEntry::kBytes;  // 93

    MeshrpUpdateMsg() : Message(kType, kVersion) {}
    MRV_RECEIVED_CONSTRUCTOR(MeshrpUpdateMsg, Message(kType, kVersion))

    bool XdrProc(CXDR* xdr) override;

    // The entries to send; coding fails beyond kMaxEntries.
    Dlist<MeshRouteEntry>& GetEntries() { return m_entries; }
    const Dlist<MeshRouteEntry>& GetEntries() const { return m_entries; }
    uint32_t GetCount() const { return m_entries.Count(); }

    uint32_t GetInrouteGroupId() const { return m_inrouteGroupId; }
    void SetInrouteGroupId(uint32_t group) { m_inrouteGroupId = group; }

  private:
    uint32_t m_inrouteGroupId = 0;
    Dlist<MeshRouteEntry> m_entries;
};

// Each entry is bits 0-14 an HDLC address and bit 15 the mode flag (set:
// not in mesh transmit mode).
class MeshTxmodeUpdateMsg : public Message {
  public:
    static constexpr uint16_t kType = 1002;
    static constexpr uint16_t kVersion = 0;
    static constexpr uint32_t kEntryBytes = 2;
    static constexpr uint32_t kMaxEntries = kMaxMeshBlockBytes / kEntryBytes;  // 744
    static constexpr uint16_t kHdlcMask = 0x7FFF;
    static constexpr uint16_t kModeFlag = 0x8000;

    MeshTxmodeUpdateMsg() : Message(kType, kVersion) {}
    MRV_RECEIVED_CONSTRUCTOR(MeshTxmodeUpdateMsg, Message(kType, kVersion))

    bool XdrProc(CXDR* xdr) override;

    // Refuses once 2 x entries + 10 would exceed kMaxMeshAddBytes.
    bool Add(uint16_t entry);
    const Dlist<uint16_t>& GetEntries() const { return m_entries; }
    uint32_t GetCount() const { return m_entries.Count(); }

    int32_t GetInrouteGroupId() const { return m_inrouteGroupId; }
    void SetInrouteGroupId(int32_t group) { m_inrouteGroupId = group; }

  private:
    int32_t m_inrouteGroupId = 0;
    Dlist<uint16_t> m_entries;
};

}  // namespace Morvane

// The remote's report that it is (or is not) in the mesh.
class MeshStatusMsg : public Message {
  public:
    static constexpr uint16_t kType = 357;
    static constexpr uint16_t kVersion = 0;

    MeshStatusMsg() : Message(kType, kVersion) {}
    MRV_RECEIVED_CONSTRUCTOR(MeshStatusMsg, Message(kType, kVersion))

    bool XdrProc(CXDR* xdr) override;

    // The remote sends the three fields before the flag as zeros.
    int32_t m_reserved1 = 0;
    int32_t m_reserved2 = 0;
    float m_reserved3 = 0.0f;
    bool m_in_mesh = false;
};
