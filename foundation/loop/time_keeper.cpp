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

bool TimeKeeper::AddTimer(BaseTimer* timer) {
    if (!timer || timer->m_scheduled) return false;
    Lock();
    // After the last timer that expires strictly earlier, which is before the
    // first timer of the run at or after this expiry: before its equals.
    // Expiries order by seconds, then microseconds, as pairs do.
    const Expiry expiry{timer->m_expiry_sec, timer->m_expiry_usec};
    KeptNode* node = NewNode(timer);
    if (!node) {
        Unlock();
        return false;
    }
    auto run = m_runs.lower_bound(expiry);
    if (run != m_runs.end())
        m_timers.InsertBefore(node, run->second);
    else
        m_timers.PushBack(node);
    if (run != m_runs.end() && run->first == expiry) {
        run->second = node;
    } else if (!m_spare_runs.empty()) {
        RunIndex::node_type entry = std::move(m_spare_runs.back());
        m_spare_runs.pop_back();
        entry.key() = expiry;
        entry.mapped() = node;
        run = m_runs.insert(run, std::move(entry));
    } else {
        // Room for every entry to become spare, so that a removal never allocates.
        if (m_spare_runs.capacity() <= m_runs.size()) m_spare_runs.reserve(2 * m_runs.size() + 16);
        run = m_runs.emplace_hint(run, expiry, node);
    }
    node->m_run = run;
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
    // A run's nodes stand together in the list, so the first one's successor
    // is either the run's next node or the start of a later run.
    RunIndex::iterator run = static_cast<KeptNode*>(node)->m_run;
    if (run->second != node) return;
    TimerList::Node* next = m_timers.Next(node);
    if (next && static_cast<KeptNode*>(next)->m_run == run)
        run->second = next;
    else
        m_spare_runs.push_back(m_runs.extract(run));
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
