// Morvane::BaseTimer and Morvane::TimeKeeper: the event loop's one-shot
// wall-clock timers.
//
// A keeper holds its timers in one list sorted by expiry, earliest first; a
// timer with the same expiry as timers already listed goes before them, so
// equal timers fire in the reverse order of their AddTimer calls. An ordered
// index of the list's runs of equal expiry finds a new timer's place without
// walking the list, and each timer knows its node, so adding costs a look-up
// in a B+tree and removing nothing that grows with the number of timers kept.
// Nodes of the list and of the index that a removal frees are kept for the
// next additions, so a keeper that has once held N timers schedules and
// cancels up to N again without the system allocator; they are freed with
// the keeper. The owner of
// a timer sets its expiry fields and calls the keeper's AddTimer; the keeper
// clears the scheduled flag before it calls Expire, so a timer may add itself
// again from its own Expire.
//
// The event loop derives from TimeKeeper, overrides Lock and Unlock, registers
// itself as the default keeper (the keeper of timers whose keeper is null) and
// calls FireTimers after every wait.
#pragma once

#include <sys/time.h>

#include <cstdint>

#include "foundation/core/dlist.h"
#include "foundation/core/ordered_index.h"

namespace Morvane {

class TimeKeeper;

class BaseTimer {
  public:
    explicit BaseTimer(const char* name = "", TimeKeeper* keeper = nullptr);
    BaseTimer(const BaseTimer&) = delete;
    BaseTimer& operator=(const BaseTimer&) = delete;
    // Takes the timer out of the keeper that holds it.
    virtual ~BaseTimer();

    // Called once per scheduling when the expiry has come; now is the time read
    // at the start of the firing walk.
    virtual void Expire(const timeval& now) = 0;

    // m_keeper, or the default keeper when that is null (null when neither).
    TimeKeeper* Keeper() const;
    // True when the expiry is not after now.
    bool IsDue(const timeval& now) const;

    int32_t m_expiry_sec = 0;   // wall-clock seconds
    int32_t m_expiry_usec = 0;  // 0..999999
    const char* m_name;         // never null; shown by the loop's dump
    TimeKeeper* m_keeper;       // null: the default keeper; set by a successful AddTimer
    bool m_scheduled = false;   // true exactly while a keeper's list holds the timer
    // Its node in the keeper's list while scheduled, else null; the keeper's own.
    Dlist<BaseTimer*>::Node* m_node = nullptr;
};

class TimeKeeper {
  public:
    using TimerList = Dlist<BaseTimer*>;

    TimeKeeper() = default;
    TimeKeeper(const TimeKeeper&) = delete;
    TimeKeeper& operator=(const TimeKeeper&) = delete;

    // Inserts the timer by expiry; false for a null or already scheduled timer
    // (its place is then unchanged). Records this keeper in the timer, so its
    // destructor finds the list that holds it.
    virtual bool AddTimer(BaseTimer* timer);
    // False when the timer is not scheduled in this keeper.
    virtual bool RemoveTimer(BaseTimer* timer);
    // Fires the first timer when it is due; true when timers remain after it.
    // False when the first timer is not due or there is none.
    virtual bool FireNext(const timeval& now);
    virtual void Lock() {}
    virtual void Unlock() {}
    // Timers still listed are released (scheduled flag cleared, keeper reset
    // when it was this one) so that their destructors do not come back here.
    virtual ~TimeKeeper();

    // Fires every due timer in expiry order, under Lock, through the fire
    // cursor: an Expire may remove other timers or add new ones; a timer added
    // in front of the cursor waits for the next walk. Returns how many fired.
    uint32_t FireTimers(const timeval& now);

    const TimerList& Timers() const { return m_timers; }
    // The earliest timer, or null.
    BaseTimer* FirstTimer() const;

    // The keeper of timers whose keeper is null; the event loop registers
    // itself here. A keeper being destroyed stops being the default.
    static void SetDefault(TimeKeeper* keeper);
    static TimeKeeper* GetDefault();

  protected:
    TimerList m_timers;                        // sorted by expiry, earliest first
    TimerList::Node* m_fire_cursor = nullptr;  // next node of a running walk, else null

  private:
    // Each expiry in the list to the first node of its run of equal timers.
    using RunIndex = OrderedIndex<TimerList::Node>;
    struct KeptNode : TimerList::Node {
        explicit KeptNode(BaseTimer* timer) : TimerList::Node(timer) {}
        uint64_t m_key = 0;  // RunKey of the expiry it was added with
    };

    // (seconds, microseconds) as one number in the same order as the pair.
    static uint64_t RunKey(int32_t sec, int32_t usec);
    // Unlinks the node of a timer about to fire, moving the cursor past it.
    void Unlink(TimerList::Node* node);
    // Drops the node from the run index; before it leaves the list.
    void Unindex(TimerList::Node* node);
    // A spare node when there is one, else a new one; null when memory ran out.
    KeptNode* NewNode(BaseTimer* timer);
    // Keeps a node that has left the list for the next NewNode.
    void Recycle(TimerList::Node* node);

    RunIndex m_runs;  // follows m_timers exactly
    // Nodes out of the list, chained through m_next; ours to delete.
    TimerList::Node* m_spare_nodes = nullptr;
};

}  // namespace Morvane
