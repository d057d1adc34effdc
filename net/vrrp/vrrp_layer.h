// Morvane::VRRP::Layer: the remote as a VRRP router (versions 2 and 3) on
// its LAN VLANs, at most one virtual router (Group) per VLAN.
//
// The "eth0" router layer hands it the received advertisements by PushDown
// (stack form: VLAN word, EtherType, IPv4 header at offset 4; the caller
// keeps the buffer); its own advertisements go to its lower layer, the same
// router layer, and its gratuitous ARPs below the LAN column's ARP layer.
// The ARP layer asks it about every request (OnArpRequest) and the MAC layer
// asks it for the source MAC of every VRRP packet (GetVirtualMac). What the
// rest of the stack does about a group's state it learns through five hooks.
// Groups run only while the satellite side is up and their VLAN's LAN is up;
// the 100 ms tick drives their countdowns. Event-loop thread only.
#pragma once

#include <cstdint>

#include "foundation/core/command_hook.h"
#include "foundation/core/ip_addr.h"
#include "foundation/core/protocol.h"
#include "foundation/loop/callback.h"
#include "foundation/loop/timer.h"
#include "foundation/options/param_set.h"
#include "net/config/vrrp_interface.h"
#include "net/lan/arp_layer.h"
#include "net/vrrp/vrrp_group.h"

class Options;
class RouterPriorityMsg;
class RmtLanStatusMsg;
class Writable;

namespace Morvane::VLAN {
class Interface;
}
namespace Morvane::Config {
class VLANList;
}
namespace Morvane::MAC {
class Layer;
}

namespace Morvane::VRRP {

class Layer : public Protocol, public Timer::Periodic {
  public:
    static constexpr uint32_t kTickMs = 100;
    static constexpr uint32_t kDefaultMsgTimeout = 3000;  // ticks
    static constexpr uint32_t kAccess = 0xEFFFFFFEu;

    enum Stat : int {
        kMcastAddrMismatch = 0,
        kTtlMismatch,
        kChecksumFailed,
        kVersionMismatch,
        kTypeMismatch,
        kRouterIdMismatch,
        kVidMismatch,
        kStateNok,
        kAddrCountNok,
        kAddrMismatch,
        kStatusSentToNms,
        kStatCount
    };

    // The LAN packet driver starts (true) or stops accepting the MAC.
    using VirtualMacHook = CallbackHandle<CallbackBuffer2<const uint8_t*, bool>>;
    // A group changed state; the flag's value is not used here.
    using LanPortHook = CallbackHandle<CallbackBuffer1<bool*>>;
    // A virtual address to route to (or no longer) on the VLAN.
    using AddressHook = CallbackHandle<CallbackBuffer2<uint16_t, IpAddr>>;
    // Whether the last reload made at least one group.
    using GroupsHook = CallbackHandle<CallbackBuffer1<bool>>;

    // Neither argument is owned; no hooks, no groups, the satellite side down.
    Layer(VLAN::Interface* vlans, Config::VLANList* vlan_list);
    // Drops the groups (no hooks called) and the registrations still ours.
    ~Layer() override;

    // Always false: the caller keeps the buffer.
    bool PushDown(MssgBuf* buffer) override;
    void OnTimeout(uint32_t now) override;

    // Keeps the LAN column's ARP and MAC layers and a third stack object (not
    // owned); a reload needs all three. Always true.
    bool Init(ARP::Layer* arp, MAC::Layer* mac, Protocol* third);
    // Rebuilds the groups from the options. False for null options, before
    // Init or without VLANs (the old groups are gone all the same).
    bool Reload(Options* options);
    void SetSatInterface(bool up);
    void OnLanStatus(uint16_t vid, bool up);
    void OnRouterPriority(const RouterPriorityMsg* msg);
    void FillLanStatus(RmtLanStatusMsg* msg);
    void OnArpRequest(ARP::Layer::VRRPReponse_t* answer, MssgBuf* buffer);
    void GetVirtualMac(uint16_t vid, uint8_t* mac);

    // The "vrrp" console command; context the layer. Returns 0.
    static int Command(void* context, Writable* out, int argc, const char* const argv[]);

    void SetVirtualMacHook(const VirtualMacHook& hook) { m_virtual_mac_hook = hook; }
    const VirtualMacHook& GetVirtualMacHook() const { return m_virtual_mac_hook; }
    void SetLanPortHook(const LanPortHook& hook) { m_lan_port_hook = hook; }
    void SetAddressAddHook(const AddressHook& hook) { m_address_add_hook = hook; }
    void SetAddressRemoveHook(const AddressHook& hook) { m_address_remove_hook = hook; }
    void SetGroupsHook(const GroupsHook& hook) { m_groups_hook = hook; }
    // Null registers nothing.
    void SetCommandRegistrar(CommandRegistrar registrar) { m_registrar = registrar; }

    void SetTimerManager(Timer::Manager* manager) { SetManager(manager); }
    Timer::Manager* TimerManager() const { return GetManager(); }

    ParamSet& Stats() { return m_stats; }
    Config::VRRPInterface& Settings() { return m_settings; }
    ARP::Layer* GetArpLayer() const { return m_arp; }
    MAC::Layer* GetMacLayer() const { return m_mac; }
    bool SatInterface() const { return m_sat_interface != 0; }
    uint32_t MsgTimeout() const { return m_msg_timeout; }
    // The first group in list order, and the one after a group; null at the end.
    Group* FirstGroup() const { return Next(&m_sentinel); }
    Group* Next(const Group* group) const {
        return group->m_next == &m_sentinel ? nullptr : group->m_next;
    }
    Group* FindById(uint32_t router_id) const;
    Group* FindByVlan(uint16_t vid) const;

    // The interval in force (learned, else configured) and the derived times.
    uint32_t Interval(const Group* group);
    uint32_t Skew(const Group* group);
    uint32_t MasterDownInterval(const Group* group);
    // Milliseconds to ticks, halves upward.
    static uint32_t ToTicks(uint32_t ms) { return (ms + kTickMs / 2) / kTickMs; }

    // What an advertisement says; also kept of a deleted Master until it resigns.
    struct Advert {
        uint16_t m_vlan_id;
        uint8_t m_router_id;
        uint8_t m_priority;
        uint32_t m_version;
        uint32_t m_interval;  // configured, ms
        IpAddr m_address;     // virtual
        IpAddr m_source;
        uint8_t m_virtual_mac[6];
    };

  private:
    void DeleteGroups();
    void StartGroup(Group* group);
    void GotoMaster(Group* group);
    void GotoBackup(Group* group);
    void GotoInitialize(Group* group);
    void ApplyOwnerRule(Group* group);
    Advert AdvertOf(const Group* group, uint32_t priority);
    // Only in Master or Backup; counts what the lower layer took.
    bool SendAdvertisement(Group* group, uint32_t priority);
    bool SendAdvert(const Advert& advert);
    void SendGratuitousArp(Group* group);
    void RestartMasterDown(Group* group);
    void LearnInterval(Group* group, const uint8_t* vrrp, uint32_t version);
    void HandleAdvertisement(Group* group, const uint8_t* ip, const uint8_t* vrrp,
                             uint32_t version);
    void ClearDecrements();
    IpAddr OwnAddress(uint16_t vid) const;

    // The console's words after a router id.
    void GroupCommand(Group* group, Writable* out, int argc, const char* const argv[]);
    void PrintParams(Group* group, Writable* out);

    Value m_stat_values[kStatCount];
    ParamSet m_stats;
    VirtualMacHook m_virtual_mac_hook;
    LanPortHook m_lan_port_hook;
    AddressHook m_address_add_hook;
    AddressHook m_address_remove_hook;
    GroupsHook m_groups_hook;
    Config::VLANList* m_vlan_list;
    VLAN::Interface* m_vlans;
    Config::VRRPInterface m_settings;
    Group m_sentinel;  // router id 0, VLAN 1
    ARP::Layer* m_arp = nullptr;
    MAC::Layer* m_mac = nullptr;
    Protocol* m_third = nullptr;
    uint8_t m_sat_interface = 0;
    uint8_t m_console_registered = 0;
    uint32_t m_msg_timeout = kDefaultMsgTimeout;
    uint32_t m_msg_ticks = 0;

    CommandRegistrar m_registrar = nullptr;
    // What this layer registered with the ARP and MAC layers, so that it
    // takes back only its own.
    ARP::Layer::VrrpRequestHook m_arp_registration;
    CallbackHandle<CallbackBuffer2<uint16_t, uint8_t*>> m_mac_registration;
    // A deleted Master's resignation on its way down: the MAC layer still
    // needs the group's virtual MAC for it.
    const Advert* m_resigning = nullptr;
};

}  // namespace Morvane::VRRP
