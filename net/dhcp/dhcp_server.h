// Morvane::DHCPServer: the DHCP server (or relay agent) of one VLAN, a layer
// under the DHCP front layer (Dhcpmux) in the internal column.
//
// Client frames to UDP port 67 arrive by PushDown in the stack's form (VLAN
// word, EtherType, IPv4 header, UDP header, DHCP message); replies and relayed
// copies leave by PushUp through the upper layer. Everything else goes to the
// lower layer. The mode ("dhcp_mode") is read for every frame and expiry:
// 1 leases addresses of the own pool, 2 relays to the "dhcp_relayto" targets.
//
// New clients wait for a scan of the pool: their DISCOVERs are queued, the
// pool's first look runs at once and the 2000 ms one-shot runs the second
// look, which offers the addresses that looked free twice. Clients with a
// lease are answered at once.
//
// The "DHCP sema" lock is held while a frame, a server-mode expiry or a
// console command is handled; the ARP table's own lock is always taken inside
// it, never around it. Event-loop thread.
#pragma once

#include <cstdint>

#include "foundation/core/dlist.h"
#include "foundation/core/ip_addr.h"
#include "foundation/core/protocol.h"
#include "foundation/core/range_set.h"
#include "foundation/core/string.h"
#include "foundation/loop/semaphore.h"
#include "foundation/loop/timer.h"
#include "foundation/options/param_set.h"
#include "net/dhcp/dhcp_message.h"
#include "net/dhcp/dhcp_pool.h"

class Group;
class MssgBuf;

namespace Morvane::ARP {
class Interface;
}
namespace Morvane::VLAN {
class Interface;
}

namespace Morvane {

class DHCPServer : public Protocol, public Timer::Oneshot, public DhcpPool {
  public:
    enum State : int32_t { kDisabled = 0, kFailed = 1, kOperating = 2 };
    enum Mode : int32_t { kModeServer = 1, kModeRelay = 2 };
    // m_params, in the order of the option keys.
    enum ParamIndex : int {
        kMode = 0,
        kRelayTo,
        kLeaseSeconds,
        kLeaseRange,
        kDnsServer,
        kDnsServer2,
        kGateway,
        kAddressOfServer,
        kServerHostname,
        kBootFilename,
        kTftpServerName,
        kOption150,
        kParamCount
    };
    static constexpr uint32_t kScanMs = 2000;
    // Shorter frames are refused before anything of them is read.
    static constexpr uint32_t kMinFrameLength = 271;
    static constexpr int kMaxExtensions = 255;
    // Bounds of ours, far beyond a real network, on what the LAN and the
    // option file can make a server hold: the DISCOVERs waiting for a scan
    // (further ones are dropped and counted), the addresses of the lease
    // ranges (each becomes a pool node) and the relay targets (each client
    // message is copied to every one at once). A larger set is refused as an
    // unreadable one.
    static constexpr uint32_t kMaxQueuedDiscovers = 1024;
    static constexpr uint32_t kMaxPoolAddresses = 65536;
    static constexpr uint32_t kMaxRelayTargets = 64;

    using dhcp_extensions = Morvane::dhcp_extensions;

    // A queued DISCOVER: at most kDhcpMessageSize bytes of the message, zero
    // behind a shorter one, and the number of bytes kept.
    struct DHCPServerMsg {
        uint8_t m_message[kDhcpMessageSize] = {};
        uint8_t m_type = 0;
        uint32_t m_length = 0;
        DhcpHwAddr m_chaddr;  // the client's key (MAC and ten zeros)
    };
    struct RelayAddrList {
        IpAddr m_address;
    };

    // Neither interface is owned. State 0, status "DHCPServer disabled".
    DHCPServer(uint16_t vlan_id, ARP::Interface* arp, VLAN::Interface* vlans);
    ~DHCPServer() override;

    // Protocol.
    bool PushUp(MssgBuf* frame) override;
    bool PushDown(MssgBuf* frame) override;

    // Configures and starts the server from its group; true when it operates.
    // A failure leaves state 1 with the failure text as status.
    virtual bool Initialize(Group* group);
    // The one-shot's expiry: the pool's second look in server mode.
    void OnTimeout(uint32_t now) override;

    void Disable();
    void StartTimer(uint32_t ms);
    void StopTimer();

    // The message lies inside the frame. True when the frame was taken over;
    // false leaves it to the caller.
    bool HandleMessage(MssgBuf* frame, uint8_t* message);
    // Always false: the caller releases the frame.
    bool ServeMessage(MssgBuf* frame, const uint8_t* message, uint8_t type, uint32_t length);
    bool RelayMessage(MssgBuf* frame, uint8_t* message, uint8_t type);
    void AddDHCPMessageIntoQueue(uint32_t now, const uint8_t* message, uint8_t type,
                                 uint32_t length);
    // Run by the pool's second look when it freed addresses.
    void ProcessDHCPMessageQueue(uint32_t now) override;

    // For the console.
    int32_t GetState() const { return m_state; }
    Morvane::string GetStatus() const { return m_status; }
    Kernel::Semaphore& GetLock() { return m_lock; }
    ParamSet& GetParams() { return m_params; }
    ParamSet& GetStats() { return m_stats; }
    const Dlist<DHCPServerMsg>& Queue() const { return m_msg_queue; }
    // DISCOVERs dropped at a full queue, since construction.
    uint32_t DroppedDiscovers() const { return m_dropped_discovers; }
    const Dlist<RelayAddrList>& RelayTargets() const { return m_relay_addrs; }

  protected:
    bool DeliverReply(MssgBuf* frame) override;

  private:
    bool Fail(const Morvane::string& text);
    bool SetUpRelay();
    bool IsRelayTarget(IpAddr address) const;
    // Ends what this server holds for the client of the message (an offer or
    // a lease) and puts the address back on the free list.
    void Withdraw(const uint8_t* message);

    VLAN::Interface* m_vlans;
    Value m_param_values[kParamCount];
    ParamSet m_params;
    ParamSet m_stats;
    Kernel::Semaphore m_lock;
    int32_t m_state = kDisabled;
    Morvane::string m_status;
    Dlist<DHCPServerMsg> m_msg_queue;  // at most kMaxQueuedDiscovers
    uint32_t m_dropped_discovers = 0;
    bool m_queue_full_traced = false;  // the first drop after each drain is traced
    RangeSet<IpAddr> m_relay_ranges;
    Dlist<RelayAddrList> m_relay_addrs;
};

}  // namespace Morvane
