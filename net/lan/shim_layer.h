// Morvane::SHIM::Layer: the fixed bottom layer of each protocol column.
//
// It gives the column one stable attachment point below its last real layer:
// the stack managers connect a device shim, the tun path or the column's null
// layer below it and may rewire that neighbour at reload without touching the
// column. A pure pass-through: it neither counts nor releases, so a refusal
// (or a missing neighbour) hands the buffer back to the caller.
#pragma once

#include "foundation/core/protocol.h"

namespace Morvane::SHIM {

class Layer : public Protocol {
  public:
    Layer();
    ~Layer() override;
};

}  // namespace Morvane::SHIM
