// The process-wide RX-only mode state: whether the remote is in RX-only mode,
// which modules ask for it (one bit each) and who is told when it changes.
//
// It lives here, below both the drivers that read it and the OOB layer that
// requests the mode, as a plain record built on first use. Event-loop thread
// only: nothing locks it.
#pragma once

#include <cstdint>

#include "foundation/loop/callback.h"

namespace Morvane {

struct RxOnlyModeState {
    bool m_rx_only = false;
    // Set once a change callback was installed by the mode's requester side;
    // until then requests are ignored.
    bool m_registered = false;
    uint32_t m_owner_mask = 0;
    // Called with the new mode when the mode changes.
    CallbackHandle<CallbackBuffer1<bool>> m_change_callback;
};

// The state, built with every field at its start value on the first call.
RxOnlyModeState& GetRxOnlyModeState();

}  // namespace Morvane
