/*
 * Runs millisecond timers: a Manager keeps timers in one of three queues sorted by expiry, and
 * RunExpired takes the due ones off the front and fires them. Starting a timer passes through
 * Activate and Schedule, stopping it through Deactivate and Cancel, and the owner hears through
 * OnNextChanged when the front changes. A Group is both timer and manager, so queues nest, its own
 * expiry following its earliest child. The head and tree queues sort by a key and can look places
 * up in KeyIndex; the tail queue compares remaining times. A timer needs a manager before it can
 * start.
 */
#include "foundation/loop/timer.h"

#include <cstdlib>
#include <cstring>

#include "foundation/core/trace.h"
#include "foundation/loop/tick.h"

namespace Morvane::Timer {

uint32_t Node::Remaining(uint32_t now) const {
    // Unsigned subtraction stays right when the tick counter wraps: base 0xFFFFFFF0, interval 32
    // and now 8 give 24 elapsed and 8 left.
    uint32_t elapsed = now - m_base;
    if (elapsed <= m_interval) return m_interval - elapsed;
    // Past the interval: overdue, unless the base itself still lies ahead
    // (a periodic start with an offset), which the signed difference shows.
    int32_t left = static_cast<int32_t>(m_interval - elapsed);
    // Base 1500, interval 100 and now 1000 give a left of 600, the true wait; base 1000, interval
    // 100 and now 1150 give -50, reported as 0.
    return left > 0 ? static_cast<uint32_t>(left) : 0;
}

// ---- Base

Base::Base(const char* name) : m_name(name) {}

Base::~Base() {
    // Goes straight to the queue instead of through Cancel, so OnNextChanged is not called from a
    // destructor.
    if (m_manager && m_active) m_manager->m_queue->Remove(this);
}

const char* Base::GetName() const { return m_name.c_str(); }

void Base::SetName(const char* name) { m_name = Morvane::string(name); }

Manager* Base::GetManager() const { return m_manager; }

// A queued timer that changes manager ends up stopped: it is not scheduled in the new one until it
// is activated again. Passing the manager it already has leaves it queued.
void Base::SetManager(Manager* manager) {
    // Left queued in the old manager, the timer would later be unlinked from
    // the wrong queue.
    if (m_manager && m_active && manager != m_manager) {
        m_active = false;
        m_manager->Cancel(this);
    }
    m_manager = manager;
}

bool Base::Activate(uint32_t base, uint32_t interval) {
    if (!m_manager) {
        TraceLevelPrintf(0, "Timer(%s)::Activate(...) Manager not set!\n", GetName());
        return m_active;
    }
    // A queued timer must come out before its base and interval change, since the queue's order
    // rests on them.
    if (m_active) {
        m_active = false;
        m_manager->Cancel(this);
    }
    m_base = base;
    m_interval = interval;
    // Schedule always queues the timer; its result only says whether the
    // owner could follow the change. Set first so the flag already matches
    // while the owner is being told.
    m_active = true;
    return m_manager->Schedule(this);
}

void Base::Deactivate() {
    if (m_manager) {
        if (m_active) {
            m_active = false;
            m_manager->Cancel(this);
        }
    } else if (m_active) {
        TraceLevelPrintf(0, "Timer(%s)::Deactivate(...) Manager not set!\n", GetName());
    }
}

bool Base::IsActive() const { return m_active; }

// ---- Oneshot

const char* Oneshot::GetType() const { return "Oneshot"; }

// Touches no member after the callback, so a one-shot's callback may delete the timer.
void Oneshot::Fire(uint32_t now) { OnTimeout(now); }

bool Oneshot::Start(uint32_t delay) { return Activate(GetTickMs(), delay); }

// ---- Periodic

const char* Periodic::GetType() const { return "Periodic"; }

// Clearing m_running is what lets Fire notice a stop made by the callback: m_active cannot show
// it, being already false while a timer fires.
void Periodic::Deactivate() {
    Base::Deactivate();
    m_running = false;
}

// Re-arms on the original grid rather than from the time of firing, so lateness does not add up.
// The timer must outlive its own callback, because its members are read afterwards.
void Periodic::Fire(uint32_t now) {
    OnTimeout(now);
    // The callback may have stopped or restarted the timer.
    if (!m_running) return;
    if (m_interval == 0) {
        // Only a direct Activate gets here; re-arming would fire forever.
        m_running = false;
        return;
    }
    uint32_t elapsed = now - m_base;
    // A base still ahead (restarted with an offset) is kept as it is.
    uint32_t k = static_cast<int32_t>(elapsed) < 0 ? 0 : elapsed / m_interval;
    // Periods missed entirely are skipped, not made up: base 1000, period 100 and now 1350 give k
    // = 3 and base 1300, so the next firing is due at 1400.
    Activate(m_base + k * m_interval, m_interval);
    m_running = m_active;
}

bool Periodic::Start(uint32_t period) {
    if (period == 0) return false;
    // A random part of the first period counts as already elapsed, which spreads timers started
    // together. With period 1000 and phase 300 the first firing comes after 700 ms, later ones
    // every 1000 ms.
    uint32_t phase = static_cast<uint32_t>(rand() / 2147483647.0 * period);
    bool result = Activate(GetTickMs() - phase, period);
    m_running = m_active;
    return result;
}

// The first firing comes after offset plus one period, not after offset alone, because offset
// moves the base into the future.
bool Periodic::StartAfter(uint32_t offset, uint32_t period) {
    if (period == 0) return false;
    bool result = Activate(GetTickMs() + offset, period);
    m_running = m_active;
    return result;
}

// ---- Lists

void List::InsertBefore(Node* node, Node* at) {
    // A null position means the end of the list; in InsertAfter it means the front. The searches
    // below rely on both when they run off the list.
    if (!at) {
        node->m_prev = m_tail;
        node->m_next = nullptr;
        if (m_tail)
            m_tail->m_next = node;
        else
            m_head = node;
        m_tail = node;
        return;
    }
    node->m_next = at;
    node->m_prev = at->m_prev;
    if (at->m_prev)
        at->m_prev->m_next = node;
    else
        m_head = node;
    at->m_prev = node;
}

void List::InsertAfter(Node* node, Node* at) {
    if (!at) {
        node->m_prev = nullptr;
        node->m_next = m_head;
        if (m_head)
            m_head->m_prev = node;
        else
            m_tail = node;
        m_head = node;
        return;
    }
    node->m_prev = at;
    node->m_next = at->m_next;
    if (at->m_next)
        at->m_next->m_prev = node;
    else
        m_tail = node;
    at->m_next = node;
}

void List::Remove(Node* node) {
    // Only the head has no predecessor: an unlinked node is left alone.
    if (!node || (!node->m_prev && m_head != node)) return;
    Node* prev = node->m_prev;
    Node* next = node->m_next;
    if (prev)
        prev->m_next = next;
    else
        m_head = next;
    if (next)
        next->m_prev = prev;
    else
        m_tail = prev;
    // Cleared links make a second Remove of the same node do nothing.
    node->m_prev = nullptr;
    node->m_next = nullptr;
}

void List::ForEach(VisitFn fn, void* context) {
    for (Node* node = m_head; node;) {
        // Read before the call, so fn may unlink or destroy the node it is given, but not the one
        // after it.
        Node* next = node->m_next;
        fn(node, context);
        node = next;
    }
}

Node* List::First() { return m_head; }

namespace {

// A search of up to this many steps costs less than keeping an index; a
// longer one in a queue long enough starts the index, which goes again when
// the queue holds fewer than kUnindexBelow timers, where no search can be
// long.
constexpr uint32_t kSearchLimit = 32;
constexpr uint32_t kUnindexBelow = kSearchLimit / 4;

}  // namespace

// Call this before linking the node, as empty and latest must describe the queue without it. An
// emptied queue also gets a new chance at an index after an earlier failure.
uint64_t KeyIndex::Enter(Node* node, uint32_t now, bool empty,
                         const Node* (*latest)(const KeyIndex*)) {
    if (empty) m_index_failed = false;
    node->m_key = m_clock.Key(node, now, empty, [&] { return latest(this); });
    ++m_count;
    return node->m_key;
}

// False means there is no index and the caller must search for itself. On true, before is the node
// to follow, or null when the new node goes first.
bool KeyIndex::FindPlace(Node* node, Node** before) {
    if (!m_indexed) return false;
    // A failed Put still answers; only later look-ups could not be trusted.
    if (!m_index.Put(node->m_key, node, before)) {
        m_index.Clear();
        m_indexed = false;
        m_index_failed = true;
    }
    return true;
}

// Call this after linking, so that the walk covers the new node too. Only the last node of each
// run of equal keys is entered: for keys 5, 5, 7 that is the second 5 and the 7.
void KeyIndex::Searched(uint32_t steps, Node* first, NextFn next) {
    if (steps <= kSearchLimit || m_count < m_index_from || m_index_failed) return;
    for (Node* node = first; node; node = next(node)) {
        const Node* after = next(node);
        if (after && after->m_key == node->m_key) continue;
        if (!m_index.Insert(node->m_key, node)) {
            m_index.Clear();
            m_index_failed = true;
            return;
        }
    }
    m_indexed = true;
}

// Call this while the neighbours are still known. With nodes 5a, 5b and 7, removing 5a leaves the
// index alone, removing 5b makes 5a the entry for 5, and removing 7 erases its entry.
void KeyIndex::Leave(const Node* node, Node* before, const Node* after) {
    --m_count;
    if (!m_indexed) return;
    // The limit for dropping the index lies well below the one for building it, so a queue
    // hovering around one size does not keep rebuilding it.
    if (m_count < kUnindexBelow || m_count < m_index_from / 4) {
        m_index.Clear();
        m_indexed = false;
        return;
    }
    // The index names the last node of each key, which the one before it of
    // that key then succeeds.
    if (after && after->m_key == node->m_key) return;
    if (before && before->m_key == node->m_key)
        m_index.Replace(node->m_key, before);
    else
        m_index.Erase(node->m_key);
}

void Head::Insert(Node* node) {
    if (!node) return;
    const uint64_t key = Enter(node, GetTickMs(), !m_head, [](const KeyIndex* self) -> const Node* {
        return static_cast<const Head*>(self)->m_tail;
    });
    Node* before = nullptr;
    if (FindPlace(node, &before)) {
        InsertAfter(node, before);
        return;
    }
    Node* at = m_head;
    uint32_t steps = 0;
    // Passing equal keys keeps timers with the same key in the order they were added: 20 put into
    // 10, 20, 20, 30 lands before 30, after 3 steps.
    for (; at && at->m_key <= key; ++steps) at = at->m_next;
    InsertBefore(node, at);
    Searched(steps, m_head, [](Node* n) { return n->m_next; });
}

void Head::Remove(Node* node) {
    // List::Remove makes the same test, but Leave would by then have lowered the count for a node
    // that is not queued.
    if (!node || (!node->m_prev && m_head != node)) return;
    Leave(node, node->m_prev, node->m_next);
    List::Remove(node);
}

// Searches from the back, so a timer due later than most is placed quickly. A single tick reading
// serves all comparisons, and stopping at an equal remaining time puts the new timer behind its
// equals.
void Tail::Insert(Node* node) {
    if (!node) return;
    uint32_t now = GetTickMs();
    uint32_t remaining = node->Remaining(now);
    Node* at = m_tail;
    while (at && at->Remaining(now) > remaining) at = at->m_prev;
    InsertAfter(node, at);
}

// ---- Tree

void Tree::Insert(Node* node) {
    if (!node) return;
    const uint64_t key = Enter(node, GetTickMs(), !m_root, [](const KeyIndex* self) -> const Node* {
        const Node* node = static_cast<const Tree*>(self)->m_root;
        while (node && node->m_next) node = node->m_next;
        return node;
    });
    Node* before = nullptr;
    Node* after = nullptr;
    Node** link = &m_root;
    uint32_t steps = 0;
    if (FindPlace(node, &before)) {
        // If before has a right child, after is the leftmost node of that subtree and so has no
        // left child. With no before, after is the first node, whose left place is free too.
        after = before ? before->m_after : m_first;
        // Of the two places between the neighbours exactly one is free.
        if (before && !before->m_next)
            link = &before->m_next;
        else if (after)
            link = &after->m_prev;
    } else {
        Node* parent = nullptr;
        for (; *link; ++steps) {
            parent = *link;
            link = key < parent->m_key ? &parent->m_prev : &parent->m_next;
        }
        // The last turn tells the neighbours: a left child comes just before its parent, a right
        // child just after. Adding 15 to root 10 with right child 20 ends left of 20, so after is
        // 20 and before is 10.
        if (parent && link == &parent->m_prev) {
            after = parent;
            before = parent->m_before;
        } else if (parent) {
            before = parent;
            after = parent->m_after;
        }
    }
    *link = node;
    // The address of the pointer that leads to this node, be it m_root or a parent's child field,
    // lets Remove replace the node without searching for its parent. Null means not queued.
    node->m_tree_link = link;
    node->m_prev = nullptr;
    node->m_next = nullptr;
    node->m_before = before;
    node->m_after = after;
    if (before)
        before->m_after = node;
    else
        m_first = node;
    if (after) after->m_before = node;
    Searched(steps, m_first, [](Node* n) { return n->m_after; });
}

void Tree::Remove(Node* node) {
    if (!node || !node->m_tree_link) return;
    Node* before = node->m_before;
    Node* after = node->m_after;
    Leave(node, before, after);
    Node* left = node->m_prev;
    Node* right = node->m_next;
    Node* heir = right;
    if (left) {
        // The left child moves up and the right subtree is hung below before, whose right place is
        // empty. Removing 20 with children 10 and 30 leaves 10 in its place with 30 on its right.
        heir = left;
        if (right) {
            // The rightmost node of the left subtree comes just before.
            before->m_next = right;
            right->m_tree_link = &before->m_next;
        }
    }
    *node->m_tree_link = heir;
    if (heir) heir->m_tree_link = node->m_tree_link;
    if (before)
        before->m_after = after;
    else
        m_first = after;
    if (after) after->m_before = before;
    node->m_tree_link = nullptr;
    node->m_prev = nullptr;
    node->m_next = nullptr;
    node->m_before = nullptr;
    node->m_after = nullptr;
}

void Tree::ForEach(VisitFn fn, void* context) {
    for (Node* node = m_first; node;) {
        Node* after = node->m_after;
        fn(node, context);
        node = after;
    }
}

Node* Tree::First() { return m_first; }

// ---- Manager

namespace {

char* CopyName(const char* name) { return name ? strdup(name) : nullptr; }

struct TimerVisit {
    Manager::VisitFn fn;
    void* context;
};

void VisitTimer(Node* node, void* context) {
    auto* visit = static_cast<TimerVisit*>(context);
    visit->fn(static_cast<Base*>(node), visit->context);
}

}  // namespace

// Kinds other than 0 and 1 get the tree queue, though m_kind keeps the number as given.
Manager::Manager(const char* name, int kind) : m_name(CopyName(name)), m_kind(kind) {
    switch (kind) {
        case 0:
            m_queue = &m_head_queue;
            break;
        case 1:
            m_queue = &m_tail_queue;
            break;
        default:
            m_queue = &m_tree_queue;
            break;
    }
}

Manager::~Manager() {
    m_queue->ForEach(
        [](Node* node, void* context) {
            // ForEach has already read the next node, so unlinking here is allowed. Clearing
            // m_manager keeps the timer's destructor away from the queue that is going.
            static_cast<Manager*>(context)->m_queue->Remove(node);
            static_cast<Base*>(node)->m_manager = nullptr;
        },
        this);
    free(m_name);
}

const char* Manager::GetName() const { return m_name ? m_name : "NULL"; }

void Manager::SetName(const char* name) {
    char* copy = CopyName(name);  // before the free: name may be our own
    free(m_name);
    m_name = copy;
}

int Manager::GetKind() const { return m_kind; }

// Changes the stored number only; the queue stays the one chosen at construction.
void Manager::SetKind(int kind) { m_kind = kind; }

bool Manager::Schedule(Base* timer) {
    if (!timer) return false;
    m_queue->Insert(timer);
    // Only a new front timer changes when the owner must wake. While RunExpired is firing,
    // m_notify is false and the owner is told once at the end.
    if (m_queue->First() == timer && m_notify) return OnNextChanged();
    return true;
}

void Manager::Cancel(Base* timer) {
    if (!timer) return;
    // Read before the removal, which would otherwise hide whether the front timer was the one
    // cancelled.
    Node* first = m_queue->First();
    m_queue->Remove(timer);
    if (first == timer) OnNextChanged();
}

bool Manager::IsScheduled(Base* timer) const { return timer && timer->IsActive(); }

bool Manager::WouldKeepPlace(const Base* timer, uint32_t now) {
    if (!timer || !timer->IsActive() || timer->GetManager() != this) return false;
    // Every queue puts a timer after those due no later than it, so only a
    // later one may follow where it would go again.
    const Node* after;
    if (m_queue == &m_tree_queue) {
        after = timer->m_after;
    } else if (m_queue == &m_head_queue || m_queue == &m_tail_queue) {
        after = timer->m_next;
    } else {
        return false;
    }
    if (m_queue->First() == timer) return false;
    // Strictly later, because re-adding would move the timer behind an equal: with 50 left, a
    // follower with 51 keeps the place and one with 50 does not.
    return after == nullptr || after->Remaining(now) > timer->Remaining(now);
}

uint32_t Manager::TimeToNext() {
    Node* first = m_queue->First();
    if (!first) return kNoTimer;
    return first->Remaining(GetTickMs());
}

bool Manager::RunExpired() {
    for (;;) {
        Node* first = m_queue->First();
        if (!first) break;
        // Afresh for each timer: one that another's firing makes due fires too.
        uint32_t now = GetTickMs();
        if (first->Remaining(now) != 0) break;
        // Unlinked and marked inactive before Fire, so the callback can start the timer again or
        // delete it; the timer is not touched after Fire returns.
        m_queue->Remove(first);
        m_notify = false;
        auto* timer = static_cast<Base*>(first);
        timer->m_active = false;
        timer->Fire(now);
        m_notify = true;
    }
    // One call covers every timer scheduled while firing.
    return OnNextChanged();
}

void Manager::ForEach(VisitFn fn, void* context) {
    if (!fn) return;
    TimerVisit visit{fn, context};
    m_queue->ForEach(VisitTimer, &visit);
}

// ---- Group

Group::Group(const char* name, int kind) : Base(name), Manager(name, kind) {}

const char* Group::GetType() const { return "Group"; }

void Group::Fire(uint32_t) { RunExpired(); }

bool Group::Rearm() {
    // Read before TimeToNext takes its own reading, so a tick in between makes the group early,
    // never late: now 100, then 101 with a child due at 110, gives 9 and an expiry of 109.
    uint32_t now = GetTickMs();
    uint32_t next = TimeToNext();
    if (next == kNoTimer) {
        Deactivate();
        return true;
    }
    return Activate(now, next);
}

// Both bases hold a name; the group goes by the one in Base.
const char* Group::GetName() const { return Base::GetName(); }

void Group::SetName(const char* name) { Base::SetName(name); }

bool Group::OnNextChanged() { return Rearm(); }

// ---- Callback timers

void CallbackTimer::OnTimeout(uint32_t now) { m_callback.invoke(now, m_user); }

void CallbackPeriodicTimer::OnTimeout(uint32_t now) { m_callback.invoke(now, m_user); }

FireAndForgetTimer* FireAndForgetTimer::Create(Manager* manager, const char* name, uint32_t delay,
                                               const TimerCallbackHandle& callback, void* user) {
    auto* timer = new FireAndForgetTimer(name);
    timer->SetManager(manager);
    timer->m_user = user;
    timer->m_callback = callback;
    // Start can fail with the timer already queued, when the owner could not follow; the
    // destructor then unlinks it. On success the timer owns itself, and the returned pointer is
    // good only until it fires.
    if (!timer->Start(delay)) {
        delete timer;
        return nullptr;
    }
    return timer;
}

void FireAndForgetTimer::OnTimeout(uint32_t now) {
    m_callback.invoke(now, m_user);
    delete this;
}

// ---- Console

namespace {

constexpr int kIndentStep = 3;
constexpr int kMaxIndent = 63;

struct Listing {
    Writable* session;
    uint32_t now;
    int level;
};

const char* KindWord(int kind) {
    switch (kind) {
        case 0:
            return "(head)";
        case 1:
            return "(tail)";
        case 2:
            return "(tree)";
        default:
            return "(null)";
    }
}

void ListTimer(Base* timer, void* context) {
    static const char kSpaces[] = "                                                               ";
    static_assert(sizeof(kSpaces) == kMaxIndent + 1);
    auto* listing = static_cast<Listing*>(context);
    int indent = listing->level * kIndentStep;
    // Levels from 21 on share the widest indent, which keeps the pointer into kSpaces within the
    // array: level 2 skips 57 of the 63 spaces and prints 6.
    if (indent > kMaxIndent) indent = kMaxIndent;
    auto* group = dynamic_cast<Group*>(timer);
    listing->session->Printf("%s%s(%u) %s %c\r\n", kSpaces + (kMaxIndent - indent),
                             timer->GetName(), timer->Remaining(listing->now),
                             group ? KindWord(group->GetKind()) : "",
                             timer->GetManager() ? ' ' : '*');
    if (group) {
        // The same tick reading is handed down, so times at all levels of a listing compare.
        Listing children{listing->session, listing->now, listing->level + 1};
        static_cast<Manager*>(group)->ForEach(ListTimer, &children);
    }
}

}  // namespace

int TimerCommand(void* context, Writable* session, int argc, const char* const argv[]) {
    if (!session) return 0;
    const char* command = argc > 0 && argv && argv[0] ? argv[0] : kTimerCommandName;
    const char* what = argc > 1 && argv[1] ? argv[1] : "help";
    if (strcmp(what, "list") != 0) {
        session->Printf("USAGE: %s\r\n\tlist\r\n", command);
        return 0;
    }
    auto* manager = static_cast<Manager*>(context);
    if (!manager) return 0;
    Listing listing{session, GetTickMs(), 0};
    manager->ForEach(ListTimer, &listing);
    return 0;
}

}  // namespace Morvane::Timer

namespace Morvane {

void OneshotTimer::OnTimeout(uint32_t) { m_callback.invoke(); }

// The product is 32 bits wide: up to 4294967 seconds fit, and larger values wrap round to a
// shorter delay.
bool OneshotTimer::StartSeconds(uint32_t seconds) { return Start(seconds * 1000); }

void PeriodicTimer::OnTimeout(uint32_t) { m_callback.invoke(); }

bool PeriodicTimer::StartSeconds(uint32_t seconds) { return Start(seconds * 1000); }

}  // namespace Morvane
