// Morvane::Router::Network: the multicast side of one router interface, an
// IGMP proxy.
//
// The interface's router layer hands it every multicast packet that is
// neither RIP nor VRRP. It learns the groups that hosts report on the
// interface, keeps one record per (VLAN, group) with a counter that the
// multicast router's once-a-second Tick runs down, queries groups whose
// counter reaches 0, and passes IGMP and multicast data up to the multicast
// router. Going down it sends IGMP out with the interface's own source
// address and multicast data only for groups that have members here.
//
// A group's counter: positive, waiting for its poll; 0, a query is due at the
// next tick; negative, queried and waiting for a report; below the expiry
// limit, deleted at the next tick. It is a member while the counter is at or
// above the limit.
//
// The three kinds differ only in their kind value. Event-loop thread only.
#pragma once

#include <cstdint>
#include <map>

#include "foundation/core/dlist.h"
#include "foundation/core/ip_addr.h"
#include "foundation/core/protocol.h"
#include "foundation/core/range_set.h"
#include "foundation/core/trace.h"
#include "foundation/options/param_set.h"

class Group;
class MssgBuf;
class Options;

namespace Morvane::Config {
class VLANList;
}
namespace Morvane::VLAN {
class Interface;
}

namespace Morvane::Router {

class Multicast;

class Network : public Protocol {
  public:
    enum Kind : uint8_t { kEthernet = 0, kSatellite = 1, kTunnel = 2 };
    enum Param {
        kLeaveIgnore,
        kPollrate,
        kTimeout,
        kVerifyChecksum,
        kOff,
        kV3QueryOff,
        kUseTtl,
        kEnableVerifyDown,
        kParamCount
    };
    enum Stat { kBadChecksum, kTtlExpire, kDownNotPermit, kStatCount };

    // One membership record.
    struct Group {
        uint16_t m_vlan_id = 0;
        IpAddr m_group;
        int32_t m_counter = 0;
    };
    using GroupList = Dlist<Group>;
    using GroupRecord = GroupList::Node;

    // Settings at their defaults, no groups, no exclude lists, no multicast
    // router. The VLAN addressing is not owned (null reads as 0.0.0.0).
    Network(VLAN::Interface* vlans, const char* name, Kind kind);
    // Leaves its multicast router; deletes the group records and the exclude
    // lists.
    ~Network() override;

    // A multicast packet from the interface. Not taken while "igmp_off" is set
    // or when it goes up to no multicast router; otherwise taken (passed up or
    // released as "network").
    bool PushUp(MssgBuf* buffer) override;
    // A packet from the multicast router to send out of the interface. Not
    // taken while "igmp_off" is set; otherwise the lower layer's answer (false
    // without one) or taken when released.
    bool PushDown(MssgBuf* buffer) override;

    // One step of every group's counter.
    virtual void Tick(uint32_t now);
    // The record of (vid, group), made at the head of the list when missing,
    // with its counter set to value.
    virtual GroupRecord* SetGroupTimer(uint16_t vid, IpAddr group, int32_t value);
    virtual bool IsMember(uint16_t vid, IpAddr group) const;
    // False for the link-local groups 224.0.0.0/24.
    virtual bool IsRoutable(IpAddr group) const;
    // False, counted as "down_not_permit", for 239.252.0.0/14 while
    // "enable_verify_down" is set.
    virtual bool IsDownPermitted(IpAddr group);
    virtual bool HandleReportV3(MssgBuf* buffer);
    // IGMP version 1 and 2 messages and every query.
    virtual bool HandleIgmp(MssgBuf* buffer);

    // Loads the settings present in the group; the "ETH0" group's
    // "igmp_leave_ignore" is read as a decimal number. Recomputes the expiry
    // limit. Always true.
    bool Reload(::Group* group);
    // Rebuilds the exclude lists (Ethernet networks only) and the leave
    // setting from the "ETH0_<vid>" group of each listed VLAN. Always true.
    bool ReloadVlans(Options* options, Config::VLANList* vlans);
    // Called by the multicast router that adopts the network (null: none).
    void SetMulticast(Multicast* multicast) { m_multicast = multicast; }
    Multicast* GetMulticast() const { return m_multicast; }
    // False, traced at level 2, when the VLAN's exclude list holds the group.
    bool IsAuthorized(IpAddr group, uint16_t vid);
    // -(igmp_timeout + 1), or -(igmp_timeout + igmp_pollrate) on the satellite
    // network, after the settings changed.
    void UpdateExpiryLimit();
    // Marks this network as the packet's arrival network and gives it to the
    // multicast router; not taken without one.
    bool SendUp(MssgBuf* buffer);

    Kind GetKind() const { return m_kind; }
    int32_t GetExpiryLimit() const { return m_expiry_limit; }
    ParamSet& Params() { return m_params; }
    ParamSet& Stats() { return m_stats; }
    const GroupList& Groups() const { return m_groups; }
    // Null for a VLAN that has no list.
    const RangeSet<IpAddr>* ExcludeList(uint16_t vid) const;

    MemberSet m_trace;

  private:
    GroupRecord* FindGroup(uint16_t vid, IpAddr group) const;
    // Builds a group-specific query with the builder and sends it out here.
    void SendQuery(uint16_t vid, IpAddr group, bool v3);

    Value m_param_values[kParamCount];
    Value m_stat_values[kStatCount];
    ParamSet m_params;
    ParamSet m_stats;
    GroupList m_groups;  // newest first
    VLAN::Interface* m_vlans;
    int32_t m_expiry_limit = 0;
    Kind m_kind;
    Multicast* m_multicast = nullptr;
    std::map<uint16_t, RangeSet<IpAddr>> m_excludes;
};

// "int0", "eth0" and "int1".
class EthernetNetwork : public Network {
  public:
    EthernetNetwork(VLAN::Interface* vlans, const char* name) : Network(vlans, name, kEthernet) {}
};

// "sat0". The stacks pass 0 as the last argument, which changes nothing.
class SatelliteNetwork : public Network {
  public:
    SatelliteNetwork(VLAN::Interface* vlans, const char* name, int /*flag*/)
        : Network(vlans, name, kSatellite) {}
};

class TunnelNetwork : public Network {
  public:
    TunnelNetwork(VLAN::Interface* vlans, const char* name) : Network(vlans, name, kTunnel) {}
};

}  // namespace Morvane::Router
