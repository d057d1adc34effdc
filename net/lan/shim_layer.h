// Placeholder until the SHIM layer is built: it keeps its links and releases what it is given.
//
// The bottom layer of a column: the stack managers set its lower neighbour to
// a device shim, a filter trampoline or further link layers.
#pragma once

#include "foundation/core/protocol.h"

namespace Morvane::SHIM {

class Layer : public Protocol {
  public:
    Layer();
    ~Layer() override;

    bool PushUp(MssgBuf* buffer) override;
    bool PushDown(MssgBuf* buffer) override;
};

}  // namespace Morvane::SHIM
