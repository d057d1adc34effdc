// Placeholder until the null layer is built: it keeps its links and releases what it is given.
//
// Ends a path that must lead nowhere: whatever reaches it, either way, is
// released and reported taken.
#pragma once

#include "foundation/core/protocol.h"

namespace Morvane::Null {

class Layer : public Protocol {
  public:
    Layer();
    ~Layer() override;

    bool PushUp(MssgBuf* buffer) override;
    bool PushDown(MssgBuf* buffer) override;
};

}  // namespace Morvane::Null
