// MUX layers: a Protocol between one neighbour and many layers that picks the
// layer for each buffer by a 16-bit key read from the buffer.
//
// MUX::Base keeps the key map (256 pages of 256 entries, a page made on the
// first registration in it), the default target of each direction (the
// neighbour set by SetUpper or SetLower), the counters and the console; each
// kind says where its key comes from. A lookup is two array indexings.
// Registered layers are not owned.
//
// Ownership: SendUp/SendDown answer false when some target was tried and
// refused the buffer (the caller keeps it), and release the buffer themselves
// (true) only when there was no target at all.
#pragma once

#include <cstdint>
#include <functional>
#include <set>

#include "foundation/core/protocol.h"
#include "foundation/core/trace.h"
#include "foundation/options/param_set.h"

class MssgBuf;
class Options;
class Writable;

namespace Morvane {
class L2_SDT_Handler;
namespace Config {
class VLANList;
}
}  // namespace Morvane

namespace Morvane::MUX {

class Base : public Protocol {
  public:
    // One page of 256 consecutive keys.
    class Map {
      public:
        Map();
        virtual ~Map();
        Protocol* m_targets[256];
        uint32_t m_matches[256];
    };

    enum ParamIndex : int { kUseDefault = 0, kParamCount };
    // The counters in the console's order.
    enum StatIndex : int {
        kMatched = 0,
        kLatestKeyMatched,
        kFailedMatch,
        kLatestKeyFailedMatch,
        kNumTryDefaultUp,
        kLatestKeyTryDefaultUp,
        kNumTryDefaultDown,
        kLatestKeyTryDefaultDown,
        kNumDropped,
        kLatestKeyDropped,
        kFailToPushUp,
        kLatestKeyFailToPushUp,
        kFailToPushDown,
        kLatestKeyFailToPushDown,
        kFailCanPushDown,
        kLatestKeyFailCanPushDown,
        kFailToPullDown,
        kLatestKeyFailToPullDown,
        kLatestError,
        kStatCount
    };

    explicit Base(const char* name);
    ~Base() override;

    // Also make the neighbour the default target of its direction.
    void SetUpper(Protocol* upper) override;
    void SetLower(Protocol* lower) override;
    // Keys are 16 bits: wider values are cut. A null target removes the key.
    virtual bool Register(uint32_t key, Protocol* target);

    Protocol* Lookup(uint32_t key) const;
    Protocol* LookupCounted(uint32_t key);
    bool SendUp(uint32_t key, MssgBuf* buffer);
    bool SendDown(uint32_t key, MssgBuf* buffer);
    bool CanPushDownByKey(uint32_t key, MssgBuf* buffer);
    MssgBuf* PullDownByKey(uint32_t key, void* context);
    void Dump(Writable* out) const;
    // argv[0] is "stats", "params" or "dump"; the words after it go on.
    int HandleCommand(Writable* session, int argc, const char* const argv[]);
    // The stack console's entry; a kind with a console of its own overrides it.
    virtual int Console(Writable* out, int argc, const char* const argv[]);

    // The registered (non-null) entries.
    size_t RegisteredCount() const;
    // The entry's own match count, 0 for a key without a page.
    uint32_t MatchCount(uint32_t key) const;
    bool HasPage(uint32_t page) const { return page < 256 && m_pages[page] != nullptr; }
    Protocol* DefaultUp() const { return m_default_up; }
    Protocol* DefaultDown() const { return m_default_down; }

    ParamSet& Params() { return m_params; }
    ParamSet& Stats() { return m_stats; }

  protected:
    // Adds 1 to counter i and sets the latest-key counter behind it.
    void Count(int i, uint32_t key);

    Value m_param_values[kParamCount];
    ParamSet m_params;
    Value m_stat_values[kStatCount];
    ParamSet m_stats;
    Map* m_pages[256] = {};
    Protocol* m_default_up = nullptr;
    Protocol* m_default_down = nullptr;
};

namespace IP {
// Down by the IP protocol of packets whose header checksum verifies; up with
// Ethernet padding behind the IP packet trimmed.
class Down : public Base {
  public:
    Down();
    bool PushUp(MssgBuf* buffer) override;
    bool PushDown(MssgBuf* buffer) override;
};
}  // namespace IP

namespace MAC {
// Up by EtherType.
class Up : public Base {
  public:
    Up();
    bool PushUp(MssgBuf* buffer) override;
};
}  // namespace MAC

namespace TCP {
// Down by the destination port of segments whose checksum verifies.
class Down : public Base {
  public:
    Down();
    bool PushDown(MssgBuf* buffer) override;
};
}  // namespace TCP

namespace UDP {
// Down by destination port; fragments go straight to the lower layer.
class Down : public Base {
  public:
    Down();
    bool PushDown(MssgBuf* buffer) override;
};
}  // namespace UDP

namespace Distributor {
// Both keyed by the virtual remote id; neither uses its defaults.
class Down : public Base {
  public:
    Down();
    bool PushDown(MssgBuf* buffer) override;
    bool CanPushDown(MssgBuf* buffer) override;
};

class Up : public Base {
  public:
    Up();
    bool PushUp(MssgBuf* buffer) override;
    // The key is the context's bytes 3-4 (big-endian), 0 without a context.
    MssgBuf* PullDown(void* context) override;
};
}  // namespace Distributor

namespace L2SWITCH {
// Down by the layer-2 egress side (1 satellite, 2 Ethernet).
class Down : public Base {
  public:
    Down();
    bool PushDown(MssgBuf* buffer) override;
};
}  // namespace L2SWITCH

namespace PWETH {
// The LAN port's layer-2 entry: key 1 for pseudowire frames, 2 for layer-3
// traffic, 0 for frames of no known kind.
class Up : public Base {
  public:
    enum StatIndex : int {
        kFramesMuxEth = 0,
        kFramesMuxIp,
        kFramesMuxInvalid,
        kFramesMuxDestMacNotMatchHwAddr,
        kStatCount
    };

    Up();
    bool PushUp(MssgBuf* buffer) override;
    // Ids are only ever added: the set grows over reloads.
    void AddL3Vlans(Config::VLANList& vlans);
    void SetSDTHandler(L2_SDT_Handler* handler) { m_sdt = handler; }
    bool IsL3Vlan(uint32_t vlan_id) const { return m_l3_vlans.count(vlan_id) != 0; }
    size_t L3VlanCount() const { return m_l3_vlans.size(); }
    ParamSet& PwStats() { return m_pw_stats; }
    MemberSet& Trace() { return m_trace; }

    // Kept for the remote stack manager; nothing here reads them.
    uint32_t m_lan_ip = 0;
    uint32_t m_lan_netmask = 0;

  private:
    Value m_pw_values[kStatCount];
    ParamSet m_pw_stats;
    std::set<uint32_t> m_l3_vlans;
    L2_SDT_Handler* m_sdt = nullptr;
    MemberSet m_trace;
};
}  // namespace PWETH

namespace PWSAT {
// The satellite side's layer-2 entry: key 1 for layer-2 frames, 2 for IP.
class Up : public Base {
  public:
    enum StatIndex : int { kFramesMuxEth = 0, kFramesMuxIp, kFramesMuxInvalid, kStatCount };

    Up();
    bool PushUp(MssgBuf* buffer) override;
    ParamSet& PwStats() { return m_pw_stats; }

  private:
    Value m_pw_values[kStatCount];
    ParamSet m_pw_stats;
};
}  // namespace PWSAT

namespace PM {
// Pads' MUX: down by the mesh peer of IPv4 packets when a mesh ARP table is
// there to name it, else key 0.
class Down : public Base {
  public:
    enum OwnParamIndex : int { kMaxPulldownAttempts = 0, kOwnParamCount };
    enum OwnStatIndex : int {
        kRxPackets = 0,
        kRxDropped,
        kTxAttempts,
        kTxPackets,
        kTxDropped,
        kOwnStatCount
    };
    // The mesh ARP table's lookup (VLAN id, mesh destination address) -> peer
    // id, 0 when unknown. Unset while the remote has no mesh ARP table.
    using MeshArpLookup = std::function<uint16_t(uint16_t vlan_id, uint32_t destination)>;

    Down();
    bool PushUp(MssgBuf* buffer) override;
    bool PushDown(MssgBuf* buffer) override;
    // A pulled mesh packet that the keyed send takes stays with that layer:
    // the puller gets null, so the buffer has one holder.
    MssgBuf* PullDown(void* context) override;
    bool Reload(Options* options);
    // argv[0] is the command word ("pm").
    int PmConsole(Writable* session, int argc, const char* const argv[]);
    void SetMeshArpLookup(MeshArpLookup lookup) { m_mesh_arp = std::move(lookup); }

    ParamSet& OwnParams() { return m_own_params; }
    ParamSet& OwnStats() { return m_own_stats; }

  private:
    uint16_t MeshKey(const MssgBuf* buffer) const;

    Value m_own_param_values[kOwnParamCount];
    ParamSet m_own_params;
    Value m_own_stat_values[kOwnStatCount];
    ParamSet m_own_stats;
    MeshArpLookup m_mesh_arp;
};
// The console handler of "pm"; the context is the MUX.
int PmConsoleCommand(void* context, Writable* session, int argc, const char* const argv[]);
}  // namespace PM

namespace SATMAC {
// The remote's mesh MUX: frames carry a 4-byte mesh header (destination id
// with bit 15 clear, then source id with bit 15 set); a frame whose first
// word has bit 15 set is not a mesh frame. Key 1 mesh, 0 the rest.
class Up : public Base {
  public:
    enum OwnStatIndex : int {
        kRxPackets = 0,
        kRxPacketsMesh,
        kRxDropped,
        kRxDroppedMesh,
        kTxAttempts,
        kTxPackets,
        kTxDropped,
        kOwnStatCount
    };

    Up();
    bool PushUp(MssgBuf* buffer) override;
    bool PushDown(MssgBuf* buffer) override;
    MssgBuf* PullDown(void* context) override;
    // argv[0] is the command word ("satmac").
    int SatmacConsole(Writable* session, int argc, const char* const argv[]);
    void SetOwnId(uint16_t id) { m_own_id = id; }
    uint16_t GetOwnId() const { return m_own_id; }
    ParamSet& OwnStats() { return m_own_stats; }

  private:
    // False, nothing written, when the buffer is too short for the header.
    bool WriteHeader(MssgBuf* buffer, uint16_t peer) const;

    uint16_t m_own_id = 0;
    Value m_own_stat_values[kOwnStatCount];
    ParamSet m_own_stats;
};
// The console handler of "satmac"; the context is the MUX.
int SatmacConsoleCommand(void* context, Writable* session, int argc, const char* const argv[]);
}  // namespace SATMAC

}  // namespace Morvane::MUX
