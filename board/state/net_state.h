// The process-wide network-state registry: who is told when the remote's
// network goes up or down. The remote OOB layer reports the state once a
// second; listeners add and remove themselves under a 32-bit key.
//
// Event-loop thread only: nothing locks it.
#pragma once

#include <cstdint>
#include <map>

#include "foundation/loop/callback.h"

namespace Morvane {

struct NetStateListeners {
    // Called in key order; keys come from NewStateListenerKey (rx_only_mode.h).
    std::map<uint32_t, CallbackHandle<CallbackBuffer1<bool>>> m_listeners;
    bool m_state = false;
};

// The registry, built on the first call with the network down.
NetStateListeners& GetNetStateListeners();

// Inserts the key or gives it the new callback; returns the current network
// state so that the listener starts in step.
bool AddNetStateListener(NetStateListeners& registry, uint32_t key,
                         const CallbackHandle<CallbackBuffer1<bool>>& callback);
// Returns whether the key was present.
bool RemoveNetStateListener(NetStateListeners& registry, uint32_t key);
// Tells every listener of a change of state; the same state again does nothing.
void NotifyNetStateListeners(NetStateListeners& registry, bool state);

}  // namespace Morvane
