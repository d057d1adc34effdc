// TulmarFilterTrampoline: a turnaround layer. What arrives from below is sent
// back down to the lower neighbour, what arrives from above back up to the
// upper one, so two stacks that each expect to sit on top of something (the
// tun layer and the internal column) can face each other. A buffer carrying
// the filter flag goes no further in either direction.
#pragma once

#include <cstdint>

#include "foundation/core/protocol.h"

class TulmarFilterTrampoline : public Protocol {
  public:
    // The flag bit of MssgBuf::m_flags that stops a buffer here.
    static constexpr uint32_t kFilterFlag = 0x8;

    // Named "TulmarFilterTrampoline".
    TulmarFilterTrampoline();
    ~TulmarFilterTrampoline() override;

    // Filtered: released, true. Otherwise the lower neighbour's PushDown
    // answer; false without one (the caller keeps the buffer).
    bool PushUp(MssgBuf* buffer) override;
    // Filtered: released, true. Otherwise the upper neighbour's PushUp
    // answer; false without one.
    bool PushDown(MssgBuf* buffer) override;
};
