#include "board/state/net_state.h"

#include <vector>

namespace Morvane {

NetStateListeners& GetNetStateListeners() {
    static NetStateListeners registry;
    return registry;
}

bool AddNetStateListener(NetStateListeners& registry, uint32_t key,
                         const CallbackHandle<CallbackBuffer1<bool>>& callback) {
    registry.m_listeners[key] = callback;
    return registry.m_state;
}

bool RemoveNetStateListener(NetStateListeners& registry, uint32_t key) {
    return registry.m_listeners.erase(key) != 0;
}

void NotifyNetStateListeners(NetStateListeners& registry, bool state) {
    if (state == registry.m_state) return;
    // Copied first: a listener may remove itself or another while it is told.
    std::vector<CallbackHandle<CallbackBuffer1<bool>>> listeners;
    listeners.reserve(registry.m_listeners.size());
    for (const auto& [key, callback] : registry.m_listeners) listeners.push_back(callback);
    for (const auto& callback : listeners) callback.invoke(state);
    registry.m_state = state;
}

}  // namespace Morvane
