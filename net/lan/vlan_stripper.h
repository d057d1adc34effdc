// Morvane::VLAN::Stripper: the internal column's layer between the IP MUX
// above and the SHIM layer below. It removes the stack's 4-byte prefix (VLAN
// word, EtherType) from packets for the modem host's tun interface and adds it
// to packets from the host. Only VLAN 1 reaches the host.
//
// It always consumes its packets: what it cannot pass on is released as
// "stripper". Event-loop thread only.
#pragma once

#include "foundation/core/protocol.h"

namespace Morvane::VLAN {

class Stripper : public Protocol {
  public:
    // Named by its creator (the internal column passes its own name).
    explicit Stripper(const char* name);
    ~Stripper() override;

    // From the host: prefixed with VLAN 1 and EtherType IPv4.
    bool PushUp(MssgBuf* buffer) override;
    // Toward the host: unprefixed, passed on only for VLAN 1.
    bool PushDown(MssgBuf* buffer) override;
};

}  // namespace Morvane::VLAN
