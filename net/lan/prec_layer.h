// Placeholder until the precedence layer is built: it keeps its links and releases buffers.
//
// On the LAN column's path toward the LAN it will copy each packet's IPv4
// precedence into the priority bits of its VLAN word.
#pragma once

#include "foundation/core/sink_layer.h"

namespace Morvane::PREC {

class Layer : public SinkLayer {
  public:
    Layer();
    ~Layer() override;
};

}  // namespace Morvane::PREC
