/*
 * Runs a select loop that calls descriptor handlers, fires wall-clock timers and runs queued
 * activities. Registration puts a handler into one of two tables, each with an address index and a
 * sorted array beside it, sets its bits in the select sets and recomputes nfds. A pass waits on
 * copies of those sets and dispatches what came back ready. Callbacks may change the tables during
 * a dispatch, so a removal raises a flag that ends the walk of the table it touched, and a
 * registration raises the one for the normal walk. A registry of live loops lets a handler check
 * that its loop still exists before calling it.
 */
#include "foundation/loop/event_loop.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

#include "foundation/loop/semaphore.h"
#include "foundation/loop/tick.h"

namespace {

// The live loops. Never destroyed: handlers and loops that die during exit
// still look it up.
struct LoopRegistry {
    Dlist<EventLoop*> m_loops;
    Kernel::Semaphore m_semaphore{"s_event_loop_registry_semaphore", 1};
};

// Built on first call, so a loop constructed during the static initialisation of any source file
// finds the registry ready.
LoopRegistry& Registry() {
    static LoopRegistry* registry = new LoopRegistry;
    return *registry;
}

// Built before main, whoever asks first.
[[maybe_unused]] EventLoop& g_global_event_loop_at_start = GlobalEventLoop();

// The sets are fixed bit arrays of FD_SETSIZE bits, so a descriptor outside this range would read
// or write memory beside them.
bool InSetRange(int32_t fd) { return fd >= 0 && fd < FD_SETSIZE; }

// FD_ISSET on a descriptor already known to be in range: the fortified
// FD_ISSET checks the range once more in a library call, for every entry of
// every dispatch. The set is an array of words, bit fd % bits-per-word of word
// fd / bits-per-word, on every C library the loop runs on.
bool IsSetIn(const fd_set& set, int32_t fd) {
    // With 64-bit words, descriptor 70 lies in word 70 / 64 = 1, at byte offset 8, and is bit 70 %
    // 64 = 6 of it.
    if (!InSetRange(fd)) return false;
    using Word = unsigned long;
    constexpr int32_t kBits = int32_t(8 * sizeof(Word));
    static_assert(sizeof(fd_set) % sizeof(Word) == 0, "fd_set is not made of words");
    Word word;
    std::memcpy(&word, reinterpret_cast<const char*>(&set) + (fd / kBits) * sizeof(Word),
                sizeof(Word));
    return (word >> (fd % kBits)) & 1u;
}

// A handler the loop may still call.
bool IsValid(const EventLoop::HandlerEntry& entry) {
    // Looks at the handler's live fields, not at the entry's copies, which still hold the values
    // of the registration. A handler that was closed or unbound shows up here with m_fd at -1 or
    // no loop.
    const FileDescriptorHandler* handler = entry.m_handler;
    return handler && handler->m_fd >= 0 && handler->m_event_loop;
}

// The descriptor of the first entry at or after from that is invalid or
// ready, or -1 when there is none.
template <typename Walk>
int32_t FirstBusy(const Walk& walk, int32_t from, const fd_set& readable, const fd_set& writable) {
    using Word = unsigned long;
    constexpr int32_t kBits = int32_t(8 * sizeof(Word));
    const char* read_words = reinterpret_cast<const char*>(&readable);
    const char* write_words = reinterpret_cast<const char*>(&writable);
    // The binary search relies on the walk being sorted by registered descriptor, which Insert and
    // Erase maintain.
    auto at = std::lower_bound(walk.begin(), walk.end(), from,
                               [](const auto& entry, int32_t fd) { return entry.m_fd < fd; });
    for (; at != walk.end(); ++at) {
        const FileDescriptorHandler* handler = at->m_handler;
        // An invalid entry counts as busy so that Dispatch stops at it and drops it. The result is
        // the registered descriptor, not the handler's current one, because the caller looks it up
        // as a key of the table.
        if (!handler || handler->m_fd < 0 || !handler->m_event_loop) return at->m_fd;
        const int32_t fd = handler->m_fd;
        if (!InSetRange(fd)) continue;
        // Both sets' words of the descriptor at once, as IsSetIn reads them.
        const size_t word_at = size_t(fd / kBits) * sizeof(Word);
        Word read_word;
        Word write_word;
        std::memcpy(&read_word, read_words + word_at, sizeof(Word));
        std::memcpy(&write_word, write_words + word_at, sizeof(Word));
        // One test covers both directions: a descriptor that is only writable has its bit in
        // write_word, and the OR keeps it.
        if (((read_word | write_word) >> (fd % kBits)) & 1u) return at->m_fd;
    }
    return -1;
}

}  // namespace

EventLoop& GlobalEventLoop() {
    // The inner static is the loop itself and the outer one only its address, so SetDefault runs
    // once, right after construction. The loop is destroyed at exit while the pointer stays, which
    // is why handlers that die later ask IsRegistered before they call it.
    static EventLoop* loop = [] {
        static EventLoop global;
        Morvane::TimeKeeper::SetDefault(&global);
        return &global;
    }();
    return *loop;
}

// ---------------------------------------------------------------------------
// FileDescriptorHandler

FileDescriptorHandler::FileDescriptorHandler(const Morvane::string& name, int32_t fd,
                                             EventLoop* loop, uint8_t mask)
    : m_fd(fd), m_name(name), m_event_loop(loop ? loop : &GlobalEventLoop()), m_mask(mask) {}

FileDescriptorHandler::~FileDescriptorHandler() { Close(); }

// Clears both bits before setting the new ones, because SetBits only adds: going from read and
// write (3) to read (1) would otherwise leave the write bit set. The nfds value needs no update,
// as it depends on the descriptor and not on the mask.
bool FileDescriptorHandler::SetEvents(uint8_t mask) {
    if (mask == m_mask) return false;
    EventLoop* loop = m_event_loop;
    if (loop) loop->ClearBits(m_fd);
    m_mask = mask;
    if (loop) loop->SetBits(m_fd, mask);
    return true;
}

// Leaves the loop before closing, while m_fd still names the entry that RemoveHandler looks up and
// the bits it clears. Closing first would leave a closed descriptor in the select sets for a time.
// Both fields are reset, so a second call, such as the destructor's after an explicit Close, does
// nothing.
void FileDescriptorHandler::Close() {
    if (m_event_loop) {
        // The loop may be gone already: only a live one is called.
        if (EventLoop::IsRegistered(m_event_loop)) m_event_loop->RemoveHandler(this);
        m_event_loop = nullptr;
    }
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
}

// The descriptor stays open, unlike in Close. The old loop is left before m_event_loop is
// overwritten, since afterwards nothing in the handler would lead back to that loop's tables.
void FileDescriptorHandler::SetEventLoop(EventLoop* loop) {
    if (loop == m_event_loop) return;
    if (m_event_loop && EventLoop::IsRegistered(m_event_loop)) m_event_loop->RemoveHandler(this);
    m_event_loop = loop;
}

// ---------------------------------------------------------------------------
// EventLoop: life

EventLoop::EventLoop() : m_registry_node(this) {
    // The fd_set members have no initialiser, so this clears them before anything can use them.
    // The loop enters the registry only after that.
    Reset(false);
    LoopRegistry& registry = Registry();
    registry.m_semaphore.Lock();
    registry.m_loops.PushBack(&m_registry_node);
    registry.m_semaphore.Unlock();
}

EventLoop::~EventLoop() {
    Lock();
    // Unbinding spares the surviving handlers a call into this loop: their Close then skips the
    // removal and just closes the descriptor.
    for (HandlerTable* table : {&m_normal, &m_high}) {
        for (auto& [fd, entry] : *table) {
            // A handler bound to another loop keeps that binding.
            if (entry.m_handler && entry.m_handler->m_event_loop == this)
                entry.m_handler->m_event_loop = nullptr;
        }
        table->clear();
    }
    m_normal_index.clear();
    m_high_index.clear();
    m_normal_walk.clear();
    m_high_walk.clear();
    Unlock();

    LoopRegistry& registry = Registry();
    registry.m_semaphore.Lock();
    if (m_registry_node.m_list) registry.m_loops.Remove(&m_registry_node);
    registry.m_semaphore.Unlock();

    delete m_activities;
    m_activities = nullptr;
}

// Compares addresses and never dereferences the argument, so a pointer to a destroyed loop may be
// passed. A null pointer is not registered.
bool EventLoop::IsRegistered(const EventLoop* loop) {
    if (!loop) return false;
    LoopRegistry& registry = Registry();
    registry.m_semaphore.Lock();
    bool found = false;
    for (auto* node = registry.m_loops.First(); node && !found; node = registry.m_loops.Next(node))
        found = node->m_value == loop;
    registry.m_semaphore.Unlock();
    return found;
}

// The mutex is recursive because callbacks run with it held and may call AddHandler, RemoveHandler
// or AddActivity, which lock it again on the same thread.
void EventLoop::Lock() {
    if (m_threaded) m_loop_lock.lock();
}

void EventLoop::Unlock() {
    if (m_threaded) m_loop_lock.unlock();
}

// This mutex is not recursive, so nothing that takes it may be called while it is held. The
// sections under it are short and call no handler.
void EventLoop::LockFdSets() {
    if (m_threaded) m_fd_set_lock.lock();
}

void EventLoop::UnlockFdSets() {
    if (m_threaded) m_fd_set_lock.unlock();
}

// Must not run between a Lock and its Unlock: each tests m_threaded by itself, so a change of mode
// in between would leave the mutex locked or unlock one that was never taken.
void EventLoop::Reset(bool threaded) {
    FD_ZERO(&m_read_set);
    FD_ZERO(&m_write_set);
    m_nfds = 0;
    m_threaded = threaded;
}

void EventLoop::SetMode(int /*mode*/) { Reset(false); }

// EBADF means that a closed descriptor is still in the sets. The same select would fail again at
// once on every pass, so the loop ends instead of spinning.
bool EventLoop::OnSelectError(int error) { return !m_threaded && error == EBADF; }

// Only stores the flag. Main tests it between passes, so a pass under way still finishes, except
// that a single-threaded wait interrupted by a signal returns early once the flag is set.
void EventLoop::Stop(bool stop) { m_stop = stop; }

// ---------------------------------------------------------------------------
// Passes

void EventLoop::Main() {
    if (m_threaded) {
        m_stop = false;
        sigset_t blocked;
        sigemptyset(&blocked);
        sigaddset(&blocked, SIGUSR1);
        // Changes the mask of the calling thread only, so Main has to run on the thread that is to
        // have the signal blocked.
        pthread_sigmask(SIG_BLOCK, &blocked, nullptr);
    }
    while (!m_stop) RunPass();
}

bool EventLoop::RunPass() {
    timeval timeout = NextTimeout();
    fd_set readable;
    fd_set writable;
    if (m_threaded) {
        // Other threads change the sets and nfds while this one waits, and pselect overwrites the
        // sets it is given, so it works on copies. The lock is released before the wait; otherwise
        // a registration from another thread would block until the wait ended.
        m_fd_set_lock.lock();
        readable = m_read_set;
        writable = m_write_set;
        const int nfds = m_nfds;
        m_fd_set_lock.unlock();
        // Microseconds become nanoseconds: the longest wait, 100000 us, gives 100000000 ns.
        const timespec wait = {timeout.tv_sec, timeout.tv_usec * 1000L};
        // pselect takes the set of signals to block during the wait. SIGUSR1 therefore stays
        // blocked, while other signals can interrupt the wait whatever the thread's own mask says.
        sigset_t only_usr1;
        sigemptyset(&only_usr1);
        sigaddset(&only_usr1, SIGUSR1);
        // A failed wait just goes on with the timers.
        const int ready = pselect(nfds, &readable, &writable, nullptr, &wait, &only_usr1);
        ++m_wakeups;
        // Dispatch happens only on a positive count. After a failure the contents of the sets are
        // unspecified, and after a timeout no descriptor is ready.
        if (ready > 0) {
            Lock();
            m_callback_cap = kCallbackCap;
            // Threaded mode serves the high table first; the single-threaded branch below serves
            // the normal table first.
            MainHighPrio(readable, writable);
            MainNormalPrio(readable, writable);
            Unlock();
        }
    } else {
        readable = m_read_set;
        writable = m_write_set;
        const int ready = select(m_nfds, &readable, &writable, nullptr, &timeout);
        ++m_wakeups;
        if (ready < 0) {
            // Saved at once, since the trace call may overwrite errno.
            const int error = errno;
            // A stop signal interrupts the wait on its way to ending the loop:
            // that is the stop, not a failure of the loop.
            if (error == EINTR && m_stop) return false;
            TraceLevelPrintf(0, "%d: main loop error %s (%d)\n", 599, std::strerror(error), error);
            // For an error that does not stop the loop, such as EINTR without a stop request, the
            // pass goes on to the timers and activities.
            if (OnSelectError(error)) {
                m_stop = true;
                return false;
            }
        } else if (ready > 0) {
            Lock();
            m_callback_cap = kCallbackCap;
            MainNormalPrio(readable, writable);
            MainHighPrio(readable, writable);
            Unlock();
        }
    }
    // Reached after a timeout as well as after a dispatch, so timers and activities do not depend
    // on descriptor traffic.
    FireTimers();
    Lock();
    if (m_activities) m_activities->RunAll();
    Unlock();
    return true;
}

timeval EventLoop::NextTimeout() {
    int64_t wait_us = kMaxTimeoutUs;
    Lock();
    if (m_activities && m_activities->HasWork()) {
        wait_us = 0;
    } else if (const Morvane::BaseTimer* first = FirstTimer()) {
        timeval now;
        Morvane::GetWallClock(&now);
        // With the expiry at 12 s 50000 us and the clock at 11 s 980000 us this is 1000000 -
        // 930000 = 70000 us. The 64-bit arithmetic keeps a distant expiry from overflowing.
        const int64_t left = (int64_t(first->m_expiry_sec) - now.tv_sec) * 1000000 +
                             (int64_t(first->m_expiry_usec) - now.tv_usec);
        // An overdue timer gives a negative value and so no wait at all. The upper limit also
        // bounds the wait when the wall clock is set back and the timer suddenly seems far away.
        if (left < wait_us) wait_us = left < 0 ? 0 : left;
    }
    Unlock();
    return timeval{time_t(wait_us / 1000000), suseconds_t(wait_us % 1000000)};
}

uint32_t EventLoop::FireTimers() {
    // Nothing can be due in an empty list, so the clock is left unread. Only
    // single-threaded: other threads add timers under the lock.
    if (!m_threaded && m_timers.IsEmpty()) return 0;
    timeval now;
    Morvane::GetWallClock(&now);
    return FireTimers(now);
}

uint32_t EventLoop::FireTimers(const timeval& now) {
    Lock();
    // The qualified call runs the base class's version, which does the firing; this override adds
    // the lock and the count.
    const uint32_t fired = TimeKeeper::FireTimers(now);
    m_timers_expired += fired;
    Unlock();
    return fired;
}

void EventLoop::MainNormalPrio(const fd_set& readable, const fd_set& writable) {
    Dispatch(m_normal, m_normal_index, &m_normal_changed, true, readable, writable);
}

void EventLoop::MainHighPrio(const fd_set& readable, const fd_set& writable) {
    Dispatch(m_high, m_high_index, &m_high_changed, false, readable, writable);
}

// Takes no lock itself; RunPass holds the loop lock around it. The iterator must not be used once
// its entry may have been erased, so each path that erases an entry or sees the change flag
// returns at once. Entries not reached are still ready in the next select.
void EventLoop::Dispatch(HandlerTable& table, HandlerIndex& index, uint8_t* changed, bool normal,
                         const fd_set& readable, const fd_set& writable) {
    const char* invalid_text =
        normal ? "EventLoop::MainNormalPrio - invalid callback removed - fd[%d] name[%s]\n"
               : "EventLoop::MainHighPrio - invalid callback removed - fd[%d] name[%s]\n";
    const char* loop_text =
        normal ? "EventLoop::MainNormalPrio - Add/RemoveHandler has been called - exit via loop\n"
               : "EventLoop::MainHighPrio - Add/RemoveHandler has been called - exit via loop\n";
    // Each caller returns straight after this, as the iterator is dead once the entry is erased.
    // The trace uses the entry's copies because a closed handler's own m_fd is already -1, and it
    // comes before the erase that destroys them.
    auto drop = [&](HandlerTable::iterator at) {
        TraceLevelPrintf(2, invalid_text, at->second.m_fd, at->second.m_name.c_str());
        // Left set, the bits would make select fail once the owner closes the
        // descriptor, or report it ready with nobody to serve it.
        ClearBits(at->first);
        Erase(table, index, at);
        RecomputeNfds();
    };
    // Consumes the flag, so one or more changes end one dispatch. A change made outside a dispatch
    // stays pending and ends the next one after its first entry.
    auto changed_exit = [&](const char* text) {
        if (!*changed) return false;
        *changed = 0;
        TraceLevelPrintf(5, "%s", text);
        return true;
    };

    auto it = table.begin();
    if (normal && m_resume_fd != 0) {
        // The descriptor to resume at may be gone by now, so the next higher one is taken: with 5
        // and 12 left and 9 stored, the walk starts at 12. With nothing at or above it, the walk
        // starts over.
        it = table.lower_bound(m_resume_fd);
        if (it == table.end()) it = table.begin();
    }
    uint32_t callbacks = 0;
    for (; it != table.end(); ++it) {
        // Most entries are valid and not ready. Without a pending change or a
        // reached cap, all such an entry gets below is the walk past it: no
        // callback is made for it, so neither can arise on the way.
        if (!*changed && !(normal && callbacks > m_callback_cap)) {
            const int32_t busy = FirstBusy(WalkOf(table), it->first, readable, writable);
            if (busy < 0) break;
            // The find succeeds because the walk array holds exactly the keys of the table.
            if (busy != it->first) it = table.find(busy);
        }
        if (!IsValid(it->second)) return drop(it);
        FileDescriptorHandler* handler = it->second.m_handler;
        // Tested before the callbacks, so the postponed handler is the first one served next time.
        // The count may pass the cap by up to two: an entry that starts at exactly the cap can
        // still get both its read and its write.
        if (normal && callbacks > m_callback_cap) {
            m_resume_fd = handler->m_fd;
            return;
        }
        if (IsSetIn(readable, handler->m_fd)) {
            // Counted before the call, because the callback may delete its own handler.
            ++handler->m_use_count;
            handler->read();
            ++callbacks;
            // Has to come before any further use of handler or it. If the callback deleted the
            // handler, its destructor removed the entry and set the flag, and both are gone.
            if (changed_exit(normal
                                 ? "EventLoop::MainNormalPrio - read - Add/RemoveHandler has been "
                                   "called - exit\n"
                                 : "EventLoop::MainHighPrio - read - Add/RemoveHandler has been "
                                   "called - exit\n"))
                return;
        }
        // The read callback may have closed the handler behind the loop's back.
        if (!IsValid(it->second)) return drop(it);
        // Reads m_fd again, since the read callback may have given the handler another descriptor.
        if (IsSetIn(writable, handler->m_fd)) {
            ++handler->m_use_count;
            handler->write();
            ++callbacks;
            if (changed_exit(normal
                                 ? "EventLoop::MainNormalPrio - write - Add/RemoveHandler has been "
                                   "called - exit\n"
                                 : "EventLoop::MainHighPrio - write - Add/RemoveHandler has been "
                                   "called - exit\n"))
                return;
        }
        if (changed_exit(loop_text)) return;
    }
    // Reached only when the walk got to the end of the table; the early returns leave the stored
    // position as it is.
    if (normal) m_resume_fd = 0;
}

// ---------------------------------------------------------------------------
// Registration

bool EventLoop::AddHandler(FileDescriptorHandler* handler) {
    return Add(handler, false, "EventLoop::AddHandler");
}

bool EventLoop::AddHandlerHighPriority(FileDescriptorHandler* handler) {
    return Add(handler, true, "EventLoop::AddHandlerHighPriority");
}

bool EventLoop::Add(FileDescriptorHandler* h, bool high, const char* who) {
    // Only the address of the loop is used up to here. The answer is true, so a caller running
    // late in the exit does not see a failure.
    if (!IsRegistered(this)) return true;
    if (!h) return false;
    const int32_t fd = h->m_fd;
    if (fd < 0) {
        TraceLevelPrintf(2, "%s, File Descriptor is bad(%d), name: %s.\n", who, fd,
                         h->m_name.c_str());
        return false;
    }
    if (!InSetRange(fd)) {
        TraceLevelPrintf(2, "%s, File Descriptor is out of range(%d), name: %s.\n", who, fd,
                         h->m_name.c_str());
        return false;
    }
    // Only a normal registration demands that the handler be bound to this loop. The high table
    // accepts others, so its entries may point to handlers of another loop.
    if (!high && h->m_event_loop != this) {
        TraceLevelPrintf(
            2,
            "EventLoop::AddHandler, EventLoop is not THIS  fd(%d), name(%s)  event_loop(%p) %p.\n",
            fd, h->m_name.c_str(), static_cast<void*>(h->m_event_loop), static_cast<void*>(this));
        return false;
    }
    // Keeps the descriptor from being inherited across exec. The other flags are read first and
    // preserved, and a failure here does not prevent the registration.
    const int flags = fcntl(fd, F_GETFD);
    if (flags >= 0) fcntl(fd, F_SETFD, flags | FD_CLOEXEC);

    Lock();
    // A descriptor may appear in one table only, so both are searched whichever was asked for.
    // Registering the same handler again returns true and changes nothing; a different handler on
    // a taken descriptor is refused and the first one stays.
    for (auto [table, kind] : {std::pair{&m_normal, "NORM"}, std::pair{&m_high, "HP"}}) {
        auto found = table->find(fd);
        if (found == table->end()) continue;
        const HandlerEntry& entry = found->second;
        TraceLevelPrintf(
            2, "%s, Handler %s already present, CURRENT fd(%d) %p [%s] NEW fd(%d) %p [%s]\n", who,
            kind, entry.m_fd, static_cast<void*>(entry.m_handler), entry.m_name.c_str(), fd,
            static_cast<void*>(h), h->m_name.c_str());
        const bool repeated = entry.m_handler == h && entry.m_fd == fd;
        Unlock();
        return repeated;
    }
    if (high)
        Insert(m_high, m_high_index, h);
    else
        Insert(m_normal, m_normal_index, h);
    h->m_use_count = 0;
    // A mask of 0 registers the handler without watching anything until SetEvents adds a
    // direction. RecomputeNfds reads the tables, so it has to follow the insertion.
    SetBits(fd, h->m_mask);
    RecomputeNfds();
    // A high registration too ends the normal dispatch that made it.
    m_normal_changed = 1;
    Unlock();
    return true;
}

// Looks first under the handler's current descriptor, then by its address. The second search finds
// entries whose handler changed m_fd since registration: registered as 7 and now holding 9, it is
// not found under 9, but the index still has it with 7.
bool EventLoop::RemoveHandler(FileDescriptorHandler* h) {
    if (!IsRegistered(this)) return true;
    if (!h) return false;
    Lock();
    const int32_t fd = h->m_fd;
    struct Side {
        HandlerTable* table;
        HandlerIndex* index;
        uint8_t* changed;
        const char* mismatch;
    };
    const Side sides[] = {
        {&m_high, &m_high_index, &m_high_changed,
         "EventLoop::RemoveHandler, HP did not match, not removed, CURRENT fd(%d) %p [%s] "
         "REQUEST fd(%d) %p [%s]\n"},
        {&m_normal, &m_normal_index, &m_normal_changed,
         "EventLoop::RemoveHandler, NORM did not match, not removed, CURRENT fd(%d) %p [%s] "
         "REQUEST fd(%d) %p [%s]\n"},
    };
    for (const Side& side : sides) {
        auto found = side.table->find(fd);
        if (found == side.table->end()) continue;
        const HandlerEntry& entry = found->second;
        // A descriptor number can belong to another handler by now. That entry and its bits are
        // left alone, and the mismatch is only traced.
        if (entry.m_handler == h) {
            ClearBits(fd);
            Erase(*side.table, *side.index, found);
            *side.changed = 1;
            RecomputeNfds();
        } else {
            TraceLevelPrintf(2, side.mismatch, entry.m_fd, static_cast<void*>(entry.m_handler),
                             entry.m_name.c_str(), fd, static_cast<void*>(h), h->m_name.c_str());
        }
    }
    RemoveByAddress(m_high, m_high_index, h,
                    "EventLoop::RemoveHandler - HP removed by address - %p fd[%d] name[%s]\n",
                    &m_high_changed);
    RemoveByAddress(m_normal, m_normal_index, h,
                    "EventLoop::RemoveHandler - NORM removed by address - %p fd[%d] name[%s]\n",
                    &m_normal_changed);
    const bool changed = m_normal_changed || m_high_changed;
    Unlock();
    return changed;
}

void EventLoop::RemoveByAddress(HandlerTable& table, HandlerIndex& index,
                                const FileDescriptorHandler* h, const char* text,
                                uint8_t* changed) {
    bool removed = false;
    // INT32_MIN sorts before every descriptor, so the search lands on the first pair of this
    // handler, and its other pairs follow directly.
    auto at = index.lower_bound({h, INT32_MIN});
    while (at != index.end() && at->first == h) {
        const int32_t key = at->second;
        ++at;  // the erase below invalidates the current position
        auto entry = table.find(key);
        // Traced before the erase, because the name printed is the entry's own copy.
        TraceLevelPrintf(2, text, static_cast<const void*>(h), key, entry->second.m_name.c_str());
        Erase(table, index, entry);
        // The bits of the old descriptor would otherwise stay set, and select
        // fails on them once it is closed. The handler's current descriptor
        // is cleared only when no other entry owns it.
        ClearBits(key);
        if (!HasEntry(h->m_fd)) ClearBits(h->m_fd);
        *changed = 1;
        removed = true;
    }
    if (removed) RecomputeNfds();
}

// Adds the handler to the table, the index and the walk array together. The three must always hold
// the same entries, so nothing else may add to one of them alone.
void EventLoop::Insert(HandlerTable& table, HandlerIndex& index, FileDescriptorHandler* h) {
    HandlerEntry entry;
    entry.m_handler = h;
    entry.m_fd = h->m_fd;
    entry.m_name = h->m_name;
    entry.m_use_count = h->m_use_count;
    entry.m_event_loop = h->m_event_loop;
    entry.m_mask = h->m_mask;
    // The callers have checked that neither table holds the descriptor.
    if (!table.emplace(h->m_fd, std::move(entry)).second) return;
    index.insert({h, h->m_fd});
    HandlerWalk& walk = WalkOf(table);
    // Finds the first entry not below the new descriptor: adding 7 to 4, 9, 12 goes in front of 9
    // and keeps the order that the binary searches need.
    auto at = std::lower_bound(walk.begin(), walk.end(), h->m_fd,
                               [](const WalkEntry& e, int32_t fd) { return e.m_fd < fd; });
    walk.insert(at, WalkEntry{h->m_fd, h});
}

// Goes by the key and the stored address and never looks into the handler, whose m_fd may have
// changed. The table entry goes last, since the two steps before it read their key through the
// iterator.
void EventLoop::Erase(HandlerTable& table, HandlerIndex& index, HandlerTable::iterator at) {
    index.erase({at->second.m_handler, at->first});
    HandlerWalk& walk = WalkOf(table);
    auto in_walk = std::lower_bound(walk.begin(), walk.end(), at->first,
                                    [](const WalkEntry& e, int32_t fd) { return e.m_fd < fd; });
    if (in_walk != walk.end() && in_walk->m_fd == at->first) walk.erase(in_walk);
    table.erase(at);
}

bool EventLoop::HasEntry(int32_t fd) const {
    return m_normal.count(fd) != 0 || m_high.count(fd) != 0;
}

// ---------------------------------------------------------------------------
// Select sets

void EventLoop::SetBits(int32_t fd, uint8_t mask) {
    // Adds bits and never removes any; kEventException has no set and is ignored.
    if (!InSetRange(fd)) return;
    LockFdSets();
    if (mask & FileDescriptorHandler::kEventRead) FD_SET(fd, &m_read_set);
    if (mask & FileDescriptorHandler::kEventWrite) FD_SET(fd, &m_write_set);
    UnlockFdSets();
}

void EventLoop::ClearBits(int32_t fd) {
    if (!InSetRange(fd)) return;
    LockFdSets();
    FD_CLR(fd, &m_read_set);
    FD_CLR(fd, &m_write_set);
    UnlockFdSets();
}

void EventLoop::RecomputeNfds() {
    Lock();
    // Select takes the highest descriptor plus one: 5 and 12 give 13, and empty tables give 0,
    // which makes select a plain sleep. The live m_fd counts here, not the key, and handlers bound
    // to no loop are skipped.
    int32_t highest = -1;
    for (const HandlerTable* table : {&m_normal, &m_high}) {
        for (const auto& [key, entry] : *table) {
            const FileDescriptorHandler* h = entry.m_handler;
            if (h && h->m_event_loop && h->m_fd > highest) highest = h->m_fd;
        }
    }
    // A descriptor changed after registration must not take select past the sets.
    int32_t nfds = highest + 1;
    if (nfds > FD_SETSIZE) nfds = FD_SETSIZE;
    LockFdSets();
    m_nfds = nfds;
    UnlockFdSets();
    Unlock();
}

bool EventLoop::WatchesReadForTest(int32_t fd) const { return IsSetIn(m_read_set, fd); }

bool EventLoop::WatchesWriteForTest(int32_t fd) const { return IsSetIn(m_write_set, fd); }

FileDescriptorHandler* EventLoop::NormalHandler(int32_t fd) const {
    auto found = m_normal.find(fd);
    return found == m_normal.end() ? nullptr : found->second.m_handler;
}

FileDescriptorHandler* EventLoop::HighHandler(int32_t fd) const {
    auto found = m_high.find(fd);
    return found == m_high.end() ? nullptr : found->second.m_handler;
}

// ---------------------------------------------------------------------------
// Activities, statistics, dump

bool EventLoop::AddActivity(Morvane::ActivityHold* activity) {
    Lock();
    // Created under the loop lock, so two threads adding the first activity cannot each build a
    // list.
    if (!m_activities) m_activities = new ActivityList;
    const bool added = m_activities->Add(activity);
    Unlock();
    return added;
}

bool EventLoop::RemoveActivity(Morvane::ActivityHold* activity) {
    Lock();
    const bool removed = m_activities && m_activities->Remove(activity);
    Unlock();
    return removed;
}

void EventLoop::ResetStats() {
    Lock();
    // Clears the count in the entry as well as the handler's own, which is the one that Dispatch
    // increments and Dump prints.
    for (HandlerTable* table : {&m_normal, &m_high}) {
        for (auto& [fd, entry] : *table) {
            entry.m_use_count = 0;
            if (entry.m_handler) entry.m_handler->m_use_count = 0;
        }
    }
    m_timers_expired = 0;
    m_wakeups = 0;
    Unlock();
}

void EventLoop::Dump(Writable& out) {
    // Held for the whole dump, so the tables and the timer list cannot change between two lines of
    // output.
    Lock();
    for (const HandlerTable* table : {&m_normal, &m_high}) {
        for (const auto& [fd, entry] : *table) {
            const FileDescriptorHandler* h = entry.m_handler;
            if (!h) continue;
            out.Printf("%p fd:%i \"%s\" Use Count: %d %s%s%s\n", static_cast<const void*>(h),
                       h->m_fd, h->m_name.c_str(), h->m_use_count,
                       (h->m_mask & FileDescriptorHandler::kEventRead) ? "READ " : "",
                       (h->m_mask & FileDescriptorHandler::kEventWrite) ? "WRITE " : "",
                       (h->m_mask & FileDescriptorHandler::kEventException) ? "EXCEP " : "");
        }
    }
    out.Printf("%d timers expired\n", int(m_timers_expired));
    out.Printf("BaseTimers:\n");
    for (auto* node = m_timers.First(); node; node = m_timers.Next(node))
        out.Printf("%s(%p)\n", node->m_value->m_name, static_cast<void*>(node->m_value));
    if (m_activities) out.Printf("%s", m_activities->ToString().c_str());
    out.Printf("%u wake-ups\n", m_wakeups);
    Unlock();
}

int EloopCommand(void* context, Writable* session, int argc, const char* const argv[]) {
    if (argc < 0) return 0;  // asked for its help: nothing runs
    // The cast from void* makes no adjustment, so the context must have been passed as an
    // EventLoop pointer and not as a pointer to its base class.
    EventLoop& loop = context ? *static_cast<EventLoop*>(context) : GlobalEventLoop();
    // Printed before the reset, so the output still shows the figures about to be cleared. Without
    // a session the reset still works.
    if (session) loop.Dump(*session);
    if (argc > 1 && argv && argv[1] && std::strcmp(argv[1], "reset") == 0) loop.ResetStats();
    return 0;
}
