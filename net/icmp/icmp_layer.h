// Placeholder until the ICMP layer is built: it keeps its arguments and releases
// buffers. Its echo-reply listener slot is real.
//
// Answers pings to the modem itself on the VLANs other than VLAN 1, under the
// internal column's IP MUX, and tells a registered listener of every echo
// reply it sees.
#pragma once

#include <cstdint>

#include "foundation/core/sink_layer.h"
#include "foundation/loop/callback.h"

namespace Morvane::VLAN {
class Interface;
}

namespace Morvane::ICMP {

class Layer : public SinkLayer {
  public:
    // Called with (identifier << 16) | sequence number of an echo reply.
    using EchoReplyListener = CallbackHandle<CallbackBuffer1<uint32_t>>;

    // The VLAN addressing is not owned.
    explicit Layer(VLAN::Interface* vlans);
    ~Layer() override;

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
