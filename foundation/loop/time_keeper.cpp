#include "foundation/loop/time_keeper.h"

namespace Morvane {

namespace {

TimeKeeper* g_default_keeper = nullptr;

// Seconds first, then microseconds.
bool EarlierThan(const BaseTimer* a, const BaseTimer* b) {
    if (a->m_expiry_sec != b->m_expiry_sec) return a->m_expiry_sec < b->m_expiry_sec;
    return a->m_expiry_usec < b->m_expiry_usec;
}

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

bool TimeKeeper::AddTimer(BaseTimer* timer) {
    if (!timer || timer->m_scheduled) return false;
    Lock();
    // After the last timer that expires strictly earlier: before its equals.
    TimerList::Node* at = m_timers.First();
    while (at && EarlierThan(at->m_value, timer)) at = m_timers.Next(at);
    auto* node = new TimerList::Node(timer);
    if (at)
        m_timers.InsertBefore(node, at);
    else
        m_timers.PushBack(node);
    timer->m_keeper = this;
    timer->m_scheduled = true;
    Unlock();
    return true;
}

bool TimeKeeper::RemoveTimer(BaseTimer* timer) {
    if (!timer || !timer->m_scheduled) return false;
    Lock();
    TimerList::Node* node = FindNode(timer);
    if (node) {
        Unlink(node);
        delete node;
        timer->m_scheduled = false;
    }
    Unlock();
    return node != nullptr;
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
    delete node;
    timer->m_scheduled = false;
    timer->Expire(now);
    const bool more = !m_timers.IsEmpty();
    Unlock();
    return more;
}

TimeKeeper::~TimeKeeper() {
    for (TimerList::Node* node = m_timers.First(); node; node = m_timers.Next(node)) {
        BaseTimer* timer = node->m_value;
        timer->m_scheduled = false;
        if (timer->m_keeper == this) timer->m_keeper = nullptr;
    }
    m_fire_cursor = nullptr;
    if (g_default_keeper == this) g_default_keeper = nullptr;
    // The list's own destructor deletes the nodes.
}

uint32_t TimeKeeper::FireTimers(const timeval& now) {
    uint32_t fired = 0;
    Lock();
    TimerList::Node* node = m_timers.First();
    while (node && node->m_value->IsDue(now)) {
        BaseTimer* timer = node->m_value;
        m_fire_cursor = m_timers.Next(node);
        delete node;  // unlinks it; the cursor is already past it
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

TimeKeeper::TimerList::Node* TimeKeeper::FindNode(const BaseTimer* timer) const {
    for (TimerList::Node* node = m_timers.First(); node; node = m_timers.Next(node)) {
        if (node->m_value == timer) return node;
    }
    return nullptr;
}

void TimeKeeper::Unlink(TimerList::Node* node) {
    if (m_fire_cursor == node) m_fire_cursor = m_timers.Next(node);
    m_timers.Remove(node);
}

}  // namespace Morvane
