// Morvane::ARP::Layer: resolves IPv4 next hops to Ethernet addresses on the
// LAN port and answers ARP requests for the modem's own address.
//
// In the Ethernet column it stands between the precedence layer above and the
// MAC layer below. IPv4 packets come down by PushDown and leave with their
// destination MAC in the buffer's metadata; a packet whose next hop is not
// known yet waits in the pending queue (its next hop prepended as 4 bytes)
// until a reply flushes it or the entry times out. ARP frames come up from the
// EtherType MUX in the stack form (VLAN word, EtherType, ARP body at offset 4);
// only Ethernet/IPv4 bodies with lengths 6 and 4 are read. The column's timer
// group drives the once-a-second ageing. Event-loop thread only.
#pragma once

#include <cstdint>
#include <memory>

#include "foundation/core/mssg_buf.h"
#include "foundation/core/protocol.h"
#include "foundation/core/trace.h"
#include "foundation/loop/callback.h"
#include "foundation/loop/timer.h"
#include "foundation/options/param_set.h"
#include "net/lan/arp_cache.h"

class Group;
class Writable;

namespace Morvane::VLAN {
class Interface;
}

namespace Morvane::ARP {

class Layer : public Protocol, public Interface, public Manager, public Timer::Periodic {
  public:
    enum Param { kQuery, kReply, kParamCount };
    enum Stat { kQueries, kReplies, kRxNorm, kRxVlan, kTxNorm, kTxVlan, kStatCount };

    static constexpr uint32_t kPendingLimit = 512;
    static constexpr uint32_t kPeriodMs = 1000;

    // What the VRRP layer makes of a request before this layer looks at it.
    struct VRRPReponse_t {
        uint8_t m_reply_ready = 0;  // the frame is now a reply to send back
        uint8_t m_pass_on = 1;      // this layer shall handle the request itself
    };
    using VrrpRequestHook = CallbackHandle<CallbackBuffer2<VRRPReponse_t*, MssgBuf*>>;

    // The VLAN addressing is not owned; null reads as no own address.
    explicit Layer(VLAN::Interface* vlans);
    // Releases the waiting packets and deletes the cache.
    ~Layer() override;

    using Protocol::GetName;

    // True: the buffer was answered, passed on or released. False: the frame
    // is not for this layer (the caller releases it).
    bool PushUp(MssgBuf* buffer) override;
    // Always true: passed on, queued or released ("arp").
    bool PushDown(MssgBuf* buffer) override;

    // Creates the cache on the first call (false if it cannot), loads the
    // settings (missing keys keep their values), keeps the MAC pointer (not
    // owned) and starts the 1000 ms ageing; answers the timer's start.
    virtual bool Start(Group* group, const uint8_t* own_mac);

    const uint8_t* Lookup(uint16_t vlan_id, IpAddr address) override;
    void Update(uint16_t vlan_id, IpAddr address, const uint8_t mac[6]) override;
    void SendRequest(uint16_t vlan_id, IpAddr address) override;
    void DropPending(uint16_t vlan_id, IpAddr address) override;
    void FlushPending(uint16_t vlan_id, IpAddr address, const uint8_t mac[6]) override;
    void OnTimeout(uint32_t now) override;

    // Replaces the hook; a null handle removes it.
    void SetVrrpRequestHook(const VrrpRequestHook& hook) { m_vrrp_hook = hook; }
    const VrrpRequestHook& GetVrrpRequestHook() const { return m_vrrp_hook; }

    void SetTimerManager(Timer::Manager* manager) { SetManager(manager); }
    Timer::Manager* TimerManager() const { return GetManager(); }
    VLAN::Interface* Vlans() const { return m_vlans; }
    const uint8_t* OwnMac() const { return m_own_mac; }
    Table* GetTable() const { return m_cache.get(); }
    ParamSet& Params() { return m_params; }
    ParamSet& Stats() { return m_stats; }
    MssgQueue& Pending() { return m_pending; }
    MemberSet& DebugChannel() { return m_debug; }

  private:
    IpAddr OwnAddress(uint16_t vlan_id) const;
    // To the lower layer; released ("arp") when there is none or it refuses.
    void SendDown(MssgBuf* buffer);
    // FlushPending with a MAC, DropPending without one.
    void TakePending(uint16_t vlan_id, IpAddr address, const uint8_t* mac);
    bool HandleRequest(MssgBuf* buffer, uint16_t vlan_id, IpAddr own);

    Value m_param_values[kParamCount];
    Value m_stat_values[kStatCount];
    ParamSet m_params;
    ParamSet m_stats;
    std::unique_ptr<Cache> m_cache;
    VrrpRequestHook m_vrrp_hook;
    VLAN::Interface* m_vlans;
    const uint8_t* m_own_mac = nullptr;
    MssgQueue m_pending;
    MemberSet m_debug;
};

// The console's "arp" command (context: the layer): "table", "stats ...",
// "params ...", "debug [on|off|<level>]"; anything else prints the usage.
// Always 0.
int ArpCommand(void* layer, Writable* session, int argc, const char* const argv[]);

}  // namespace Morvane::ARP
