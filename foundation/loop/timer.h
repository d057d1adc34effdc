// Morvane::Timer: millisecond timers on the 32-bit tick, and their managers.
//
// A timer (Base and its kinds) belongs to a Manager, which keeps it in a queue
// ordered by due time and fires the due ones when its owner calls RunExpired.
// The manager owns no clock: whenever its earliest timer changes it calls its
// owner's OnNextChanged, and the owner arranges for RunExpired to run after
// TimeToNext milliseconds. A Group is a timer that is also a manager, so
// managers nest; a group sits in its parent's queue with the due time of its
// earliest child.
//
// A timer is due at base + interval. Times are u32 ticks of GetTickMs and are
// only ever compared through u32 differences, so the wrap at 2^32 is harmless.
//
// Invariant: a timer's active flag is set exactly while it sits in its
// manager's queue (a manager being destroyed detaches its timers and leaves
// their flag set, with the timers no longer queued anywhere).
//
// Everything here runs on the event-loop thread.
#pragma once

#include <cstdint>
#include <utility>

#include "foundation/core/ordered_index.h"
#include "foundation/core/string.h"
#include "foundation/loop/callback.h"

class Writable;

namespace Morvane::Timer {

class Manager;

// TimeToNext of an empty queue.
inline constexpr uint32_t kNoTimer = 0xFFFFFFFFu;

// The part of a timer that the queues see.
class Node {
  public:
    Node() = default;
    Node(const Node&) = delete;
    Node& operator=(const Node&) = delete;
    virtual ~Node() = default;

    // Milliseconds until base + interval at tick now; 0 when due or overdue.
    // A base up to half the tick range ahead of now counts as not yet due.
    uint32_t Remaining(uint32_t now) const;

    uint32_t m_base = 0;
    uint32_t m_interval = 0;
    Node** m_tree_link = nullptr;  // the tree link that points here; null when not in a tree
    Node* m_prev = nullptr;        // left child in a tree
    Node* m_next = nullptr;        // right child in a tree
    // Set by the queue that holds the node: its position (see QueueClock).
    uint64_t m_key = 0;
    Node* m_before = nullptr;  // in a tree: the neighbours in order
    Node* m_after = nullptr;
};

class Base : public Node {
  public:
    explicit Base(const char* name);
    // Leaves the manager's queue when queued, without telling the owner.
    ~Base() override;

    virtual const char* GetType() const = 0;
    // "" when the timer has no name.
    virtual const char* GetName() const;
    virtual void SetName(const char* name);
    virtual Manager* GetManager() const;
    // A timer queued in another manager leaves that queue first.
    virtual void SetManager(Manager* manager);
    // Queues the timer due at base + interval (taking it out of the queue
    // first when active). False without a manager (the active flag is then
    // returned unchanged) or when the owner's OnNextChanged fails; in the
    // latter case the timer is queued and active all the same.
    virtual bool Activate(uint32_t base, uint32_t interval);
    virtual void Deactivate();
    virtual bool IsActive() const;
    virtual void Fire(uint32_t now) = 0;

    Morvane::string m_name;
    Manager* m_manager = nullptr;
    bool m_active = false;  // true exactly while queued in m_manager
};

class Oneshot : public Base {
  public:
    explicit Oneshot(const char* name) : Base(name) {}

    const char* GetType() const override;
    void Fire(uint32_t now) override;
    // Due delay ms from now.
    virtual bool Start(uint32_t delay);
    virtual void OnTimeout(uint32_t now) = 0;
};

// Fires on the grid base + n * period laid by the start; ticks missed while
// the program was busy are skipped, not made up. A period is at least 1 ms:
// starting with 0 fails.
class Periodic : public Base {
  public:
    explicit Periodic(const char* name) : Base(name) {}

    const char* GetType() const override;
    void Deactivate() override;
    void Fire(uint32_t now) override;
    // First expiry at a random point within one period from now.
    virtual bool Start(uint32_t period);
    // First expiry offset + period from now, then every period.
    virtual bool StartAfter(uint32_t offset, uint32_t period);
    virtual void OnTimeout(uint32_t now) = 0;

    bool m_running = false;
};

// Positions in one queue, so that a place is found by a look-up rather than
// a walk. Remaining times fall alike for every queued timer as the tick
// advances and stop at 0, so a queue in remaining-time order stays in that
// order; a node's key is the tick, extended to 64 bits for this queue, plus
// its remaining time, both at insertion. The timers whose remaining time is
// at most a new one's are then exactly those whose key is at most the new
// key, and the queue is in (key, insertion) order. The extension moves by the
// signed difference of ticks from one insertion to the next, so the wrap is
// harmless; it restarts whenever the queue is empty. Keys and a walk by
// Remaining part only where Remaining itself stops falling steadily: a timer
// left overdue for 2^31 ms or more (it reads as due again), a base ahead of
// the tick with its due time 2^31 ms or more away (it reads as overdue until
// the base comes near) and a tick that steps back past an overdue timer. After
// a long time without an insertion, where the signed difference could misread
// the tick, the node due last gives the extension instead.
class QueueClock {
  public:
    // The key of node at tick now; empty: the queue holds nothing else.
    // latest gives the queued node due last; it is asked only after a long
    // time without an insertion.
    template <typename Latest>
    uint64_t Key(const Node* node, uint32_t now, bool empty, Latest latest) {
        if (empty)
            m_ext = kStart;
        else if (now - m_last < kLongGap)
            m_ext += static_cast<int64_t>(static_cast<int32_t>(now - m_last));
        else
            Anchor(now, latest());
        m_last = now;
        return m_ext + node->Remaining(now);
    }

  private:
    // Far from either end, so that steps back never underflow.
    static constexpr uint64_t kStart = uint64_t(1) << 62;
    // Past this the signed difference of ticks might misread the time.
    static constexpr uint32_t kLongGap = uint32_t(1) << 30;

    // The node due last knows how far the tick moved: its key less its
    // remaining time. When it is overdue as well, no new key may fall below
    // it, as no new timer goes before an overdue one.
    void Anchor(uint32_t now, const Node* latest) {
        const uint32_t left = latest ? latest->Remaining(now) : 0;
        if (left > 0) {
            m_ext = latest->m_key - left;
            return;
        }
        m_ext += static_cast<int64_t>(static_cast<int32_t>(now - m_last));
        if (latest && m_ext < latest->m_key) m_ext = latest->m_key;
    }

    uint64_t m_ext = kStart;
    uint32_t m_last = 0;
};

// What a head list and a tree keep to find a place by key: the index of the
// last node of each key while their searches are long, and the keys' clock.
class KeyIndex {
  public:
    // Should the index fail to grow, the queue searches until it is empty
    // (m_index_failed).
    OrderedIndex<Node> m_index;
    bool m_indexed = false;
    bool m_index_failed = false;
    // A queue shorter than this searches, however long a search is: below a
    // thousand timers the walk costs less than the index's upkeep. It drops
    // the index below a quarter of it (and below 8 timers in any case).
    uint32_t m_index_from = 1024;

  protected:
    using NextFn = Node* (*)(Node* node);

    // Gives the node its key at tick now, as it enters the queue; empty: the
    // queue holds no other node; latest gives the queued node due last.
    uint64_t Enter(Node* node, uint32_t now, bool empty, const Node* (*latest)(const KeyIndex*));
    // While indexed, stores the node's key and sets *before to the last node
    // due no later (null when none) and returns true; false when the queue
    // must search.
    bool FindPlace(Node* node, Node** before);
    // After a search of that many steps: a long one indexes the queue's
    // nodes, from first on in order, next giving the one after.
    void Searched(uint32_t steps, Node* first, NextFn next);
    // Before the node leaves the queue, between its neighbours in order.
    void Leave(const Node* node, Node* before, const Node* after);

  private:
    uint32_t m_count = 0;
    QueueClock m_clock;
};

// A queue of timers ordered by remaining time; equal times keep the order in
// which they were inserted.
class Root {
  public:
    using VisitFn = void (*)(Node* node, void* context);

    Root() = default;
    Root(const Root&) = delete;
    Root& operator=(const Root&) = delete;
    virtual ~Root() = default;

    virtual void Insert(Node* node) = 0;
    // Nothing for a node that is not in the queue.
    virtual void Remove(Node* node) = 0;
    // In queue order; the function may remove the node it is given.
    virtual void ForEach(VisitFn fn, void* context) = 0;
    // The earliest node, or null.
    virtual Node* First() = 0;
};

// A doubly linked list through the nodes' prev and next.
class List : public Root {
  public:
    void Remove(Node* node) override;
    void ForEach(VisitFn fn, void* context) override;
    Node* First() override;

  protected:
    void InsertBefore(Node* node, Node* at);  // at null: append
    void InsertAfter(Node* node, Node* at);   // at null: put at the head

    Node* m_head = nullptr;
    Node* m_tail = nullptr;
};

// Inserted after the last timer due no later than the new one, as a search
// from the head finds it. Once a search grows long, an index of keys (see
// QueueClock) finds that place instead, until the list is short again.
class Head : public List, public KeyIndex {
  public:
    void Insert(Node* node) override;
    void Remove(Node* node) override;
};

// Searched from the tail: cheap when new timers mostly land at the end.
class Tail : public List {
  public:
    void Insert(Node* node) override;
};

// An unbalanced binary tree; equal remaining times go right. The nodes are
// also linked in order (m_before, m_after). Once a descent grows long, an
// index of keys (see QueueClock) names a new node's neighbour before it
// instead, until the tree is small again; the node then hangs in the one
// empty place between its neighbours, which is where a descent from the root
// would put it, so the tree takes the same shape without the descent.
class Tree : public Root, public KeyIndex {
  public:
    void Insert(Node* node) override;
    void Remove(Node* node) override;
    void ForEach(VisitFn fn, void* context) override;
    Node* First() override;

  protected:
    Node* m_root = nullptr;
    Node* m_first = nullptr;  // the leftmost node
};

class Manager {
  public:
    using VisitFn = void (*)(Base* timer, void* context);

    // Kind 0: head-searched list, 1: tail-searched list, any other: tree.
    Manager(const char* name, int kind);
    Manager(const Manager&) = delete;
    Manager& operator=(const Manager&) = delete;
    // Detaches the queued timers: each leaves the queue and loses its
    // manager, keeping its active flag.
    virtual ~Manager();

    // "NULL" when the manager has no name.
    virtual const char* GetName() const;
    virtual void SetName(const char* name);
    virtual int GetKind() const;
    // Stores the kind only; the queue in use stays.
    virtual void SetKind(int kind);
    // Queues the timer; when it became the earliest (and the manager is not
    // firing), returns OnNextChanged.
    virtual bool Schedule(Base* timer);
    // Takes the timer out of the queue; OnNextChanged when it was the earliest.
    virtual void Cancel(Base* timer);
    virtual bool IsScheduled(Base* timer) const;
    // Whether the queued timer, queued again at tick now for the same due
    // time, would stand where it stands and tell nobody: it is not the
    // earliest, and the timer after it is due later.
    bool WouldKeepPlace(const Base* timer, uint32_t now);
    // Milliseconds until the earliest timer is due, 0 when overdue, kNoTimer
    // when the queue is empty.
    virtual uint32_t TimeToNext();
    // Fires every due timer (clearing its active flag first), reading the tick
    // afresh for each, then returns OnNextChanged.
    virtual bool RunExpired();
    virtual void ForEach(VisitFn fn, void* context);
    // The earliest timer changed: the owner re-arms whatever calls RunExpired.
    virtual bool OnNextChanged() = 0;

    Head m_head_queue;
    Tail m_tail_queue;
    Tree m_tree_queue;
    Root* m_queue;  // one of the three, chosen by the kind at construction
    char* m_name;   // private copy, may be null
    int m_kind;
    bool m_notify = true;  // false while RunExpired fires a timer
};

// A timer that manages child timers; due when its earliest child is.
class Group : public Base, public Manager {
  public:
    Group(const char* name, int kind);

    const char* GetType() const override;
    void Fire(uint32_t now) override;
    // Moves the group in its parent's queue to its earliest child's due time,
    // or takes it out when it has no child.
    virtual bool Rearm();

    // Both parts read and set the timer part's name.
    const char* GetName() const override;
    void SetName(const char* name) override;
    bool OnNextChanged() override;
};

using TimerCallbackHandle = CallbackHandle<CallbackBuffer2<unsigned int, void*>>;

// Calls the callback with (tick, user pointer) when it fires.
class CallbackTimer : public Oneshot {
  public:
    explicit CallbackTimer(const char* name, TimerCallbackHandle callback = nullptr,
                           void* user = nullptr)
        : Oneshot(name), m_user(user), m_callback(std::move(callback)) {}

    void OnTimeout(uint32_t now) override;

    void* m_user;
    TimerCallbackHandle m_callback;
};

class CallbackPeriodicTimer : public Periodic {
  public:
    explicit CallbackPeriodicTimer(const char* name, TimerCallbackHandle callback = nullptr,
                                   void* user = nullptr)
        : Periodic(name), m_user(user), m_callback(std::move(callback)) {}

    void OnTimeout(uint32_t now) override;

    void* m_user;
    TimerCallbackHandle m_callback;
};

// A one-shot timer that deletes itself after calling its callback. Only Create
// makes one; nobody owns it, though it may be deleted before it fires.
class FireAndForgetTimer : public Oneshot {
  public:
    // Null, with the timer deleted, when it cannot be started.
    static FireAndForgetTimer* Create(Manager* manager, const char* name, uint32_t delay,
                                      const TimerCallbackHandle& callback, void* user);

    void OnTimeout(uint32_t now) override;

    void* m_user = nullptr;
    TimerCallbackHandle m_callback;

  private:
    explicit FireAndForgetTimer(const char* name) : Oneshot(name) {}
};

// The console's "timer" command over the manager given as context: "list"
// shows every timer, nested groups indented; anything else prints the usage.
inline constexpr const char kTimerCommandName[] = "timer";
inline constexpr const char kTimerCommandHelp[] = "Timer control";
int TimerCommand(void* context, Writable* session, int argc, const char* const argv[]);

}  // namespace Morvane::Timer

namespace Morvane {

// Timers that call a callback without arguments and start in seconds.
class OneshotTimer : public Timer::Oneshot {
  public:
    explicit OneshotTimer(const char* name) : Timer::Oneshot(name) {}

    void OnTimeout(uint32_t now) override;
    virtual bool StartSeconds(uint32_t seconds);

    CallbackHandle<CallbackBuffer> m_callback;
};

class PeriodicTimer : public Timer::Periodic {
  public:
    explicit PeriodicTimer(const char* name) : Timer::Periodic(name) {}

    void OnTimeout(uint32_t now) override;
    virtual bool StartSeconds(uint32_t seconds);

    CallbackHandle<CallbackBuffer> m_callback;
};

}  // namespace Morvane
