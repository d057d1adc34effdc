// Ends a path that must lead nowhere: whatever reaches it, either way, is
// released under the name "Null" and reported taken.
#pragma once

#include "foundation/core/sink_layer.h"

namespace Morvane::Null {

class Layer : public SinkLayer {
  public:
    Layer();
    ~Layer() override;
};

}  // namespace Morvane::Null
