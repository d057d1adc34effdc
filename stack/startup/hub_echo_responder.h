// HubEchoResponder: the hub network's address as a sink of the hub's IP end.
//
// It answers each ICMP echo request (RFC 792) sent to its address with the
// echo reply made in place: the addresses swapped, a fresh TTL, the type
// 0, the identification, the ICMP identifier, sequence number and data
// kept, both checksums written anew. Anything else is dropped and counted
// by why: a header that does not hold together, a bad IPv4 or ICMP checksum,
// another destination, a fragment, or a packet that is no echo request.
//
// Ownership: OnPacket takes the packet; the send function takes the reply
// either way. Event-loop thread only.
#pragma once

#include <cstdint>
#include <functional>

#include "foundation/core/ip_addr.h"
#include "stack/startup/hub_ip_end.h"

namespace Morvane {

class HubEchoResponder : public HubIpSink {
  public:
    // Takes the buffer either way; false when it could not be sent.
    using SendFunction = std::function<bool(MssgBuf* packet, uint16_t vlan)>;

    enum Stat : uint32_t {
        kRequests = 0,  // echo requests to the address, checksums right
        kReplies,       // replies the send function took
        kDropMalformed,
        kDropChecksum,
        kDropNotOurs,
        kDropFragment,
        kDropNotEcho,
        kDropUnsent,
        kStatCount
    };
    static constexpr uint8_t kReplyTtl = 64;

    HubEchoResponder(IpAddr address, SendFunction send);

    void OnPacket(MssgBuf* packet, uint16_t vlan) override;

    IpAddr GetAddress() const { return m_address; }
    uint32_t Count(Stat stat) const { return m_counts[stat]; }
    // Every drop but the unsent replies.
    uint32_t Dropped() const;

  private:
    // The drop of the packet, or kRequests when it is an echo request to us.
    Stat Check(MssgBuf* packet) const;

    IpAddr m_address;
    SendFunction m_send;
    uint32_t m_counts[kStatCount] = {};
};

}  // namespace Morvane
