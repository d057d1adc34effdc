// Placeholder until the ICMP layer is built: it keeps its arguments and releases buffers.
//
// Answers pings to the modem itself on the VLANs other than VLAN 1, under the
// internal column's IP MUX.
#pragma once

#include "foundation/core/sink_layer.h"

namespace Morvane::VLAN {
class Interface;
}

namespace Morvane::ICMP {

class Layer : public SinkLayer {
  public:
    // The VLAN addressing is not owned.
    explicit Layer(VLAN::Interface* vlans);
    ~Layer() override;

    VLAN::Interface* Vlans() const { return m_vlans; }

  private:
    VLAN::Interface* m_vlans;
};

}  // namespace Morvane::ICMP
