// Placeholder until the MAC layer is built: it keeps its arguments and links and answers success.
//
// The Ethernet framing layer of the LAN column, between the LAN shim below and
// the EtherType MUX (or the mesh layer) above.
#pragma once

#include <cstdint>

#include "foundation/core/sink_layer.h"

class Group;

namespace Morvane::MAC {

class Layer : public SinkLayer {
  public:
    Layer();
    ~Layer() override;

    // Keeps the group and the port's MAC address of the last call.
    bool Reload(const Group* group, const uint8_t mac[6]);

    bool m_fail = false;
    int m_reloads = 0;
    const Group* m_group = nullptr;
    uint8_t m_mac[6] = {0, 0, 0, 0, 0, 0};
};

}  // namespace Morvane::MAC
