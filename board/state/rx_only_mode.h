// The process-wide RX-only mode: whether the remote is in RX-only mode, which
// modules ask for it (one owner bit each), the one change callback the remote
// OOB layer installs, and the listeners told after it.
//
// A plain record built on first use, low in the tree so that board control,
// the drivers and the mobility services may request the mode. Event-loop
// thread only: nothing locks it.
#pragma once

#include <cstdint>
#include <map>

#include "foundation/loop/callback.h"

namespace Morvane {

// The owner numbers of RequestRxOnlyMode; each is its own bit in the mask,
// except the console toggle, which forces the mode without a bit.
constexpr uint32_t kRxOnlyOwnerRemoteOob = 1;
constexpr uint32_t kRxOnlyOwnerToggle = 2;
constexpr uint32_t kRxOnlyOwnerBeamSelector = 4;
constexpr uint32_t kRxOnlyOwnerFacade = 8;
constexpr uint32_t kRxOnlyOwnerExternalMode = 16;

struct RxOnlyModeState {
    bool m_rx_only = false;
    // Set by whoever installs the change callback; until then requests are
    // ignored.
    bool m_registered = false;
    uint32_t m_owner_mask = 0;
    // Called with the new mode when the mode changes, before m_rx_only takes it.
    CallbackHandle<CallbackBuffer1<bool>> m_change_callback;
    // Asked on every release: true keeps the remote in its mode (an outdoor
    // unit whose external Tx-disable input is active). The OOB layer installs it.
    CallbackHandle<CallbackBufferRt> m_release_veto;
    // Told after the change callback, once m_rx_only holds the new mode, in key
    // order. Keys are 32-bit handles from NewStateListenerKey, never addresses.
    std::map<uint32_t, CallbackHandle<CallbackBuffer1<bool>>> m_listeners;
};

// The state, built with every field at its start value on the first call.
RxOnlyModeState& GetRxOnlyModeState();

// Asks for (on) or releases (off) RX-only mode for one owner.
void RequestRxOnlyMode(bool on, uint32_t owner);

// A listener told after each change with the new mode; a key already present
// gets the new callback. Returns the current mode so the listener starts in
// step.
bool AddRxOnlyModeListener(uint32_t key, const CallbackHandle<CallbackBuffer1<bool>>& callback);
// Returns whether the key was present.
bool RemoveRxOnlyModeListener(uint32_t key);

// A fresh key for this registry or the network-state one (never 0).
uint32_t NewStateListenerKey();

}  // namespace Morvane
