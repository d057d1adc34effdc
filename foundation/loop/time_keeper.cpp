#include "foundation/loop/time_keeper.h"

#include <new>

namespace Morvane {

namespace {

TimeKeeper* g_default_keeper = nullptr;

}  // namespace

BaseTimer::BaseTimer(const char* name, TimeKeeper* keeper)
    : m_name(name ? name : ""), m_keeper(keeper) {}

BaseTimer::~BaseTimer() {
    if (!m_scheduled) return;
    if (TimeKeeper* keeper = Keeper()) keeper->RemoveTimer(this);
}

TimeKeeper* BaseTimer::Keeper() const { return m_keeper ? m_keeper : TimeKeeper::GetDefault(); }

bool BaseTimer::IsDue(const timeval& now) const {
    const int64_t now_sec = now.tv_sec;
    if (m_expiry_sec != now_sec) return m_expiry_sec < now_sec;
    return m_expiry_usec <= now.tv_usec;
}

uint64_t TimeKeeper::RunKey(int32_t sec, int32_t usec) {
    // Flipping the sign bits orders each half as signed numbers.
    return uint64_t(uint32_t(sec) ^ 0x80000000u) << 32 | (uint32_t(usec) ^ 0x80000000u);
}

bool TimeKeeper::AddTimer(BaseTimer* timer) {
    if (!timer || timer->m_scheduled) return false;
    Lock();
    KeptNode* node = NewNode(timer);
    if (!node) {
        Unlock();
        return false;
    }
    // After the last timer that expires strictly earlier, which is before the
    // first timer of the run at or after this expiry: before its equals.
    const uint64_t key = RunKey(timer->m_expiry_sec, timer->m_expiry_usec);
    TimerList::Node* run = nullptr;
    if (!m_runs.PutAtLeast(key, node, &run)) {
        Recycle(node);
        Unlock();
        return false;
    }
    if (run)
        m_timers.InsertBefore(node, run);
    else
        m_timers.PushBack(node);
    node->m_key = key;
    timer->m_node = node;
    timer->m_keeper = this;
    timer->m_scheduled = true;
    Unlock();
    return true;
}

bool TimeKeeper::RemoveTimer(BaseTimer* timer) {
    if (!timer || !timer->m_scheduled) return false;
    Lock();
    // Scheduled in another keeper, it is not ours to remove.
    TimerList::Node* node = timer->m_node;
    const bool found = node && node->m_list == &m_timers;
    if (found) {
        Unlink(node);
        Recycle(node);
        timer->m_node = nullptr;
        timer->m_scheduled = false;
    }
    Unlock();
    return found;
}

bool TimeKeeper::FireNext(const timeval& now) {
    Lock();
    TimerList::Node* node = m_timers.First();
    if (!node || !node->m_value->IsDue(now)) {
        Unlock();
        return false;
    }
    BaseTimer* timer = node->m_value;
    Unlink(node);
    Recycle(node);
    timer->m_node = nullptr;
    timer->m_scheduled = false;
    timer->Expire(now);
    const bool more = !m_timers.IsEmpty();
    Unlock();
    return more;
}

TimeKeeper::~TimeKeeper() {
    for (TimerList::Node* node = m_timers.First(); node; node = m_timers.Next(node)) {
        BaseTimer* timer = node->m_value;
        timer->m_node = nullptr;
        timer->m_scheduled = false;
        if (timer->m_keeper == this) timer->m_keeper = nullptr;
    }
    m_fire_cursor = nullptr;
    if (g_default_keeper == this) g_default_keeper = nullptr;
    while (TimerList::Node* spare = m_spare_nodes) {
        m_spare_nodes = spare->m_next;
        delete spare;
    }
    // The list's own destructor deletes the nodes still listed.
}

uint32_t TimeKeeper::FireTimers(const timeval& now) {
    uint32_t fired = 0;
    Lock();
    TimerList::Node* node = m_timers.First();
    while (node && node->m_value->IsDue(now)) {
        BaseTimer* timer = node->m_value;
        m_fire_cursor = m_timers.Next(node);
        Unindex(node);
        m_timers.Remove(node);  // the cursor is already past it
        Recycle(node);
        timer->m_node = nullptr;
        timer->m_scheduled = false;
        ++fired;
        // The timer may be gone after this: it is not touched again.
        timer->Expire(now);
        node = m_fire_cursor;
    }
    m_fire_cursor = nullptr;
    Unlock();
    return fired;
}

BaseTimer* TimeKeeper::FirstTimer() const {
    TimerList::Node* node = m_timers.First();
    return node ? node->m_value : nullptr;
}

void TimeKeeper::SetDefault(TimeKeeper* keeper) { g_default_keeper = keeper; }

TimeKeeper* TimeKeeper::GetDefault() { return g_default_keeper; }

void TimeKeeper::Unlink(TimerList::Node* node) {
    if (m_fire_cursor == node) m_fire_cursor = m_timers.Next(node);
    Unindex(node);
    m_timers.Remove(node);
}

void TimeKeeper::Unindex(TimerList::Node* node) {
    // A run's nodes stand together in the list: only its first node, the one
    // without an equal before it, is in the index, and its successor either
    // continues the run or starts a later one.
    const uint64_t key = static_cast<KeptNode*>(node)->m_key;
    TimerList::Node* prev = node == m_timers.First() ? nullptr : node->m_prev;
    if (prev && static_cast<KeptNode*>(prev)->m_key == key) return;
    TimerList::Node* next = m_timers.Next(node);
    if (next && static_cast<KeptNode*>(next)->m_key == key)
        m_runs.Replace(key, next);
    else
        m_runs.Erase(key);
}

TimeKeeper::KeptNode* TimeKeeper::NewNode(BaseTimer* timer) {
    TimerList::Node* spare = m_spare_nodes;
    if (!spare) return new (std::nothrow) KeptNode(timer);
    m_spare_nodes = spare->m_next;
    spare->m_next = nullptr;
    spare->m_value = timer;
    return static_cast<KeptNode*>(spare);
}

void TimeKeeper::Recycle(TimerList::Node* node) {
    node->m_value = nullptr;
    node->m_next = m_spare_nodes;
    m_spare_nodes = node;
}

}  // namespace Morvane
