#include "crypto/zeroize.h"

#include <algorithm>
#include <mutex>
#include <vector>

#include "crypto/secure_storage.h"
#include "foundation/core/trace.h"

namespace {

struct ZeroizeSet {
    std::recursive_mutex lock;
    std::vector<ZeroizeEntry*> entries;  // in registration order
    uint64_t next_sequence = 0;
};

ZeroizeSet& Set() {
    static ZeroizeSet set;
    return set;
}

}  // namespace

ZeroizeEntry::ZeroizeEntry(const char* name, CallbackHandle<CallbackBuffer> callback)
    : m_name(name ? name : ""), m_callback(std::move(callback)) {
    ZeroizeSet& set = Set();
    std::lock_guard<std::recursive_mutex> guard(set.lock);
    m_sequence = set.next_sequence++;
    set.entries.push_back(this);
}

ZeroizeEntry::~ZeroizeEntry() {
    ZeroizeSet& set = Set();
    std::lock_guard<std::recursive_mutex> guard(set.lock);
    set.entries.erase(std::remove(set.entries.begin(), set.entries.end(), this), set.entries.end());
}

void ZeroizeAll(Writable* session) {
    EraseDeviceSecret();
    ZeroizeSet& set = Set();
    std::lock_guard<std::recursive_mutex> guard(set.lock);
    const uint64_t end = set.next_sequence;
    uint64_t next = 0;
    // The set is searched again after each action, as an action may change it.
    for (;;) {
        ZeroizeEntry* entry = nullptr;
        for (ZeroizeEntry* candidate : set.entries) {
            if (candidate->m_sequence >= next && candidate->m_sequence < end) {
                entry = candidate;
                break;
            }
        }
        if (!entry) break;
        next = entry->m_sequence + 1;
        if (session) session->Printf(kZeroizingText, entry->GetName());
        // A copy: the action may destroy the entry and its handle.
        CallbackHandle<CallbackBuffer> callback = entry->m_callback;
        callback.invoke();
    }
    if (session) session->Puts(kZeroizeDoneText);
}

int ZeroizeCommand(void*, Writable* session, int argc, const char* const[]) {
    if (argc < 0) return 0;  // asked for its help: nothing runs
    if (argc > 1) {
        if (session) session->Puts(kZeroizeUsageText);
        return -1;
    }
    ZeroizeAll(session);
    return 0;
}
