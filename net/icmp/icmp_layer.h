// Placeholder until the ICMP layer is built: it keeps its arguments and releases buffers.
//
// Answers pings to the modem itself on the VLANs other than VLAN 1, under the
// internal column's IP MUX.
#pragma once

#include "foundation/core/protocol.h"

namespace Morvane::VLAN {
class Interface;
}

namespace Morvane::ICMP {

class Layer : public Protocol {
  public:
    // The VLAN addressing is not owned.
    explicit Layer(VLAN::Interface* vlans);
    ~Layer() override;

    bool PushUp(MssgBuf* buffer) override;
    bool PushDown(MssgBuf* buffer) override;

    VLAN::Interface* Vlans() const { return m_vlans; }

  private:
    VLAN::Interface* m_vlans;
};

}  // namespace Morvane::ICMP
