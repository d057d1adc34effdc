#include "board/state/rx_only_mode.h"

#include <vector>

#include "foundation/core/trace.h"

namespace Morvane {
namespace {

constexpr const char kModeTrace[] = "\nRxOnly Mode::%s Owner List:0x%x Requested Module:%d\n";
constexpr const char kCannotExit[] = "\nRemote can not exit from Rx Only Mode\n";

bool IsOwnerBit(uint32_t owner) {
    return owner == kRxOnlyOwnerRemoteOob || owner == kRxOnlyOwnerBeamSelector ||
           owner == kRxOnlyOwnerFacade || owner == kRxOnlyOwnerExternalMode;
}

void TraceMode(const RxOnlyModeState& state, uint32_t owner) {
    TraceLevelPrintf(4, kModeTrace, state.m_rx_only ? "On" : "Off",
                     static_cast<unsigned>(state.m_owner_mask), static_cast<int>(owner));
}

}  // namespace

RxOnlyModeState& GetRxOnlyModeState() {
    static RxOnlyModeState state;
    return state;
}

void RequestRxOnlyMode(bool on, uint32_t owner) {
    RxOnlyModeState& state = GetRxOnlyModeState();
    if (!state.m_registered) return;
    bool change = false;
    if (on) {
        if (IsOwnerBit(owner)) state.m_owner_mask |= owner;
        change = !state.m_rx_only;
    } else {
        if (IsOwnerBit(owner)) state.m_owner_mask &= ~owner;
        if (state.m_release_veto.invoke()) {
            TraceMode(state, owner);
            TraceLevelPrintf(0, kCannotExit);
            return;
        }
        if (owner != kRxOnlyOwnerToggle && state.m_owner_mask != 0) {
            change = false;
        } else {
            change = state.m_rx_only;
        }
    }
    if (change) {
        // The callback may request again: it sees the old mode still stored.
        state.m_change_callback.invoke(on);
        state.m_rx_only = on;
        // Copied first: a listener may add or remove listeners.
        std::vector<CallbackHandle<CallbackBuffer1<bool>>> listeners;
        listeners.reserve(state.m_listeners.size());
        for (const auto& [key, callback] : state.m_listeners) listeners.push_back(callback);
        for (const auto& callback : listeners) callback.invoke(on);
    }
    TraceMode(state, owner);
}

bool AddRxOnlyModeListener(uint32_t key, const CallbackHandle<CallbackBuffer1<bool>>& callback) {
    RxOnlyModeState& state = GetRxOnlyModeState();
    state.m_listeners[key] = callback;
    return state.m_rx_only;
}

bool RemoveRxOnlyModeListener(uint32_t key) {
    return GetRxOnlyModeState().m_listeners.erase(key) != 0;
}

uint32_t NewStateListenerKey() {
    static uint32_t last = 0;
    if (++last == 0) ++last;
    return last;
}

}  // namespace Morvane
