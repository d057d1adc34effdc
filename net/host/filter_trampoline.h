// Placeholder until the filter trampolines are built: it passes buffers on, or releases them.
//
// The stack managers set both neighbours directly; the filter bit that will
// stop a buffer is not read yet.
#pragma once

#include "foundation/core/protocol.h"

namespace Morvane {

class TulmarFilterTrampoline : public Protocol {
  public:
    explicit TulmarFilterTrampoline(const char* name);
    ~TulmarFilterTrampoline() override;

    // The neighbour's answer; without a neighbour in that direction the buffer
    // is released under the trampoline's name and reported taken.
    bool PushUp(MssgBuf* buffer) override;
    bool PushDown(MssgBuf* buffer) override;
};

}  // namespace Morvane
