// Placeholder until the SHIM layer is built: it keeps its links and releases what it is given.
//
// The bottom layer of a column: the stack managers set its lower neighbour to
// a device shim, a filter trampoline or further link layers.
#pragma once

#include "foundation/core/sink_layer.h"

namespace Morvane::SHIM {

class Layer : public SinkLayer {
  public:
    Layer();
    ~Layer() override;
};

}  // namespace Morvane::SHIM
