// Placeholder until the precedence layer is built: it keeps its links and releases buffers.
//
// On the LAN column's path toward the LAN it will copy each packet's IPv4
// precedence into the priority bits of its VLAN word.
#pragma once

#include "foundation/core/protocol.h"

namespace Morvane::PREC {

class Layer : public Protocol {
  public:
    Layer();
    ~Layer() override;

    bool PushUp(MssgBuf* buffer) override;
    bool PushDown(MssgBuf* buffer) override;
};

}  // namespace Morvane::PREC
