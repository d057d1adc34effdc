// Morvane::ICMP::Layer: answers pings to the modem itself on the VLANs other
// than VLAN 1, and tells a registered listener of every echo reply it sees.
//
// It sits in the internal column under the IP MUX, which hands it every ICMP
// packet for the modem in the stack's form (VLAN word, EtherType, IPv4 header
// at offset 4). What it does not take stays with the MUX, which passes it on
// toward the modem host: so VLAN 1 pings are answered by the host, and echo
// replies reach the host as well as the listener. Event-loop thread only.
#pragma once

#include <cstdint>

#include "foundation/core/protocol.h"
#include "foundation/loop/callback.h"

namespace Morvane::VLAN {
class Interface;
}

namespace Morvane::ICMP {

class Layer : public Protocol {
  public:
    // Called with (identifier << 16) | sequence number of an echo reply.
    using EchoReplyListener = CallbackHandle<CallbackBuffer1<uint32_t>>;

    // Named "ICMP"; the VLAN addressing is not owned and not used by the
    // packet path.
    explicit Layer(VLAN::Interface* vlans);
    ~Layer() override;

    // True when the packet was answered or dropped (released as "ICMP"),
    // false when the caller keeps it. The echo reply goes to the upper layer.
    bool PushDown(MssgBuf* buffer) override;

    // Replaces the listener; a null handle removes it.
    void SetEchoReplyListener(const EchoReplyListener& listener) {
        m_echo_reply_listener = listener;
    }
    const EchoReplyListener& GetEchoReplyListener() const { return m_echo_reply_listener; }
    // What the packet path does for each echo reply: nothing without a listener.
    void ReportEchoReply(uint16_t identifier, uint16_t sequence);

    VLAN::Interface* Vlans() const { return m_vlans; }

  private:
    EchoReplyListener m_echo_reply_listener;
    VLAN::Interface* m_vlans;
};

}  // namespace Morvane::ICMP
