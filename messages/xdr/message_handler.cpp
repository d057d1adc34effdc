/*
 * Keeps one callback per pair in a list searched from the front, which Dispatch uses to route a
 * request.
 */
#include "messages/xdr/message_handler.h"

namespace Morvane {

bool MncHandlerList::RegisterHandler(uint32_t type, uint32_t subType,
                                     const MncCallbackHandle& callback) {
    // Both checks come before anything is allocated, so a refusal leaves the list unchanged.
    if (!callback || FindHandler(type, subType) != nullptr) return false;
    auto entry = std::make_unique<MncHandlerEntry>();
    entry->m_type = type;
    entry->m_subType = subType;
    entry->m_callback = callback;
    m_entries.push_back(std::move(entry));
    return true;
}

MncHandlerEntry* MncHandlerList::FindHandler(uint32_t type, uint32_t subType) {
    for (const auto& entry : m_entries) {
        // Both numbers must match; no kind acts as a wildcard for its type.
        if (entry->m_type == type && entry->m_subType == subType) return entry.get();
    }
    return nullptr;
}

bool MncHandlerList::Dispatch(uint32_t type, uint32_t subType, MNCCallbackParams* params) {
    MncHandlerEntry* entry = FindHandler(type, subType);
    if (entry == nullptr) return false;
    // A copy keeps the callback alive should the handler re-register the list.
    MncCallbackHandle callback = entry->m_callback;
    callback.invoke(params);
    return true;
}

}  // namespace Morvane
