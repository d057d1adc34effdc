// Placeholder until the VLAN stripper is built: it keeps its links and releases buffers.
//
// The VLAN-stripping layer of the internal column, named after its column.
#pragma once

#include "foundation/core/sink_layer.h"

namespace Morvane::VLAN {

class Stripper : public SinkLayer {
  public:
    explicit Stripper(const char* name);
    ~Stripper() override;
};

}  // namespace Morvane::VLAN
