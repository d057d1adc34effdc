// EventLoop and FileDescriptorHandler: the select loop that drives the whole
// program, and the objects that own the descriptors it watches.
//
// A pass waits in select for the registered descriptors (never longer than
// 100 ms, not at all while an activity is queued, and no later than the first
// wall-clock timer), dispatches the normal table and then the high table in
// ascending descriptor order, fires the due timers and runs the queued
// activities once. Readiness is level-triggered, so a dispatch that ends early
// (a callback added or removed a handler) leaves the rest to the next pass.
//
// There is one global loop, reached through GlobalEventLoop(). It is built
// during static initialisation, before main, and is the default keeper of
// wall-clock timers (Morvane::TimeKeeper::GetDefault). Every handler is bound
// to it unless its owner binds it elsewhere. Other loops may be built (tests
// do); each registers itself in a process-wide registry of live loops, and
// registration calls on a loop that has left the registry do nothing.
//
// Single-threaded mode (Reset(false), the program's mode) takes no locks. In
// threaded mode other threads may register handlers, timers and activities
// while the loop waits in pselect; they are noticed within 100 ms. Lock order:
// loop lock, then fd-set lock; the registry semaphore is never held while
// either is taken.
//
// Descriptors of 1024 and above do not fit the select sets and are refused at
// registration; no bit operation ever touches the sets outside 0..1023.
#pragma once

#include <sys/select.h>
#include <sys/time.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <utility>
#include <vector>

#include "foundation/core/dlist.h"
#include "foundation/core/string.h"
#include "foundation/core/trace.h"
#include "foundation/loop/activity.h"
#include "foundation/loop/time_keeper.h"

class EventLoop;

// The global loop; built on first use, at the latest during static
// initialisation, and never replaced.
EventLoop& GlobalEventLoop();

class FileDescriptorHandler {
  public:
    static constexpr uint8_t kEventRead = 1;
    static constexpr uint8_t kEventWrite = 2;
    // Shown by the loop's dump only; exceptions are never watched.
    static constexpr uint8_t kEventException = 4;

    // A null loop means the global loop. The owner opens the descriptor,
    // stores it in m_fd and calls the loop's AddHandler.
    explicit FileDescriptorHandler(const Morvane::string& name = Morvane::string(), int32_t fd = -1,
                                   EventLoop* loop = nullptr, uint8_t mask = kEventRead);
    FileDescriptorHandler(const FileDescriptorHandler&) = delete;
    FileDescriptorHandler& operator=(const FileDescriptorHandler&) = delete;
    // Close.
    virtual ~FileDescriptorHandler();

    // Called by the loop when the descriptor is readable and the mask has
    // kEventRead, and when it is writable and the mask has kEventWrite.
    virtual void read() = 0;
    virtual void write() = 0;

    // False when the mask is unchanged. Otherwise stores it and makes the
    // loop's sets follow it (the loop must be alive); without a loop only the
    // mask is stored.
    bool SetEvents(uint8_t mask);
    // Leaves the loop (the handler is then bound to none) and closes the
    // descriptor.
    void Close();

    int32_t Fd() const { return m_fd; }
    const Morvane::string& Name() const { return m_name; }
    int32_t UseCount() const { return m_use_count; }
    EventLoop* Loop() const { return m_event_loop; }
    uint8_t Events() const { return m_mask; }
    // Binds the handler to another loop (null: to none), leaving the current
    // one first. Registration with the new loop is the owner's next step.
    void SetEventLoop(EventLoop* loop);

    int32_t m_fd;  // -1 while closed
    Morvane::string m_name;
    int32_t m_use_count = 0;  // callbacks delivered since registration
    EventLoop* m_event_loop;  // null: bound to no loop
    uint8_t m_mask;           // kEventRead | kEventWrite | kEventException
};

class EventLoop : public Morvane::TimeKeeper {
  public:
    // What a table records of a handler, as it was at registration; the loop
    // itself works on the handler's live fields.
    struct HandlerEntry {
        FileDescriptorHandler* m_handler = nullptr;
        int32_t m_fd = -1;
        Morvane::string m_name;
        int32_t m_use_count = 0;
        EventLoop* m_event_loop = nullptr;
        uint8_t m_mask = 0;
    };

    static constexpr uint32_t kCallbackCap = 10000;
    static constexpr int32_t kMaxTimeoutUs = 100000;

    EventLoop();
    // Handlers still registered are unbound (their destructors then leave this
    // loop alone) and the loop leaves the registry.
    ~EventLoop() override;

    // Lock and unlock the loop lock in threaded mode; nothing otherwise.
    void Lock() override;
    void Unlock() override;
    // Clears the select sets and stores the mode; the tables are kept, so it
    // belongs before the first registration.
    virtual void Reset(bool threaded);
    // Reset(false); the mode has no further effect.
    virtual void SetMode(int mode);
    // True (stop the loop) only for EBADF in single-threaded mode.
    virtual bool OnSelectError(int error);

    // Runs passes until the stop flag is set. Single-threaded, a flag already
    // set makes it return at once; threaded, it clears the flag first.
    void Main();
    // One pass of Main; false when a failed select stopped the loop.
    bool RunPass();
    void Stop(bool stop);
    bool StopRequestedForTest() const { return m_stop; }

    bool AddHandler(FileDescriptorHandler* handler);
    bool AddHandlerHighPriority(FileDescriptorHandler* handler);
    // True when a table changed (or a change is still pending for the next
    // dispatch).
    bool RemoveHandler(FileDescriptorHandler* handler);

    bool AddActivity(Morvane::ActivityHold* activity);
    bool RemoveActivity(Morvane::ActivityHold* activity);

    void Dump(Writable& out);
    void ResetStats();

    // How long the next wait may last: 0 with work queued, else at most 100 ms
    // and no later than the first timer.
    timeval NextTimeout();
    // Reads the wall clock once and fires the due timers; returns how many.
    uint32_t FireTimers();
    uint32_t FireTimers(const timeval& now);

    // Handler tables, one pass worth of dispatch on the given ready sets.
    void MainNormalPrio(const fd_set& readable, const fd_set& writable);
    void MainHighPrio(const fd_set& readable, const fd_set& writable);

    int32_t NfdsForTest() const { return m_nfds; }
    uint32_t TimersExpiredForTest() const { return m_timers_expired; }
    // Returns from the wait, whatever woke it: at rest the due timers and the
    // descriptors' events alone, so a figure far above them is a spin.
    uint32_t WakeUps() const { return m_wakeups; }
    bool IsThreadedForTest() const { return m_threaded; }
    // The handler registered under the descriptor, or null.
    FileDescriptorHandler* NormalHandler(int32_t fd) const;
    FileDescriptorHandler* HighHandler(int32_t fd) const;
    size_t NormalCountForTest() const { return m_normal.size(); }
    size_t HighCountForTest() const { return m_high.size(); }
    // Read without the fd-set lock: for the loop's own thread.
    bool WatchesReadForTest(int32_t fd) const;
    bool WatchesWriteForTest(int32_t fd) const;

    // True while the loop is constructed and not yet being destroyed.
    static bool IsRegistered(const EventLoop* loop);

  private:
    friend class FileDescriptorHandler;
    using HandlerTable = std::map<int32_t, HandlerEntry>;
    // (handler, descriptor) of every entry of one table, to find a handler's
    // entries by address without a walk.
    using HandlerIndex = std::set<std::pair<const FileDescriptorHandler*, int32_t>>;
    // Every entry of one table as (descriptor, handler), in descriptor order and
    // in one array: the dispatch passes over idle entries here, where walking
    // the table's nodes is a chain of dependent loads.
    struct WalkEntry {
        int32_t m_fd;
        FileDescriptorHandler* m_handler;
    };
    using HandlerWalk = std::vector<WalkEntry>;

    bool Add(FileDescriptorHandler* handler, bool high, const char* who);
    void Insert(HandlerTable& table, HandlerIndex& index, FileDescriptorHandler* handler);
    void Erase(HandlerTable& table, HandlerIndex& index, HandlerTable::iterator at);
    void RemoveByAddress(HandlerTable& table, HandlerIndex& index,
                         const FileDescriptorHandler* handler, const char* text, uint8_t* changed);
    // Dispatch of one table; the normal one honours the cap and resumes.
    void Dispatch(HandlerTable& table, HandlerIndex& index, uint8_t* changed, bool normal,
                  const fd_set& readable, const fd_set& writable);
    bool HasEntry(int32_t fd) const;
    HandlerWalk& WalkOf(const HandlerTable& table) {
        return &table == &m_normal ? m_normal_walk : m_high_walk;
    }
    void SetBits(int32_t fd, uint8_t mask);
    void ClearBits(int32_t fd);
    void RecomputeNfds();
    void LockFdSets();
    void UnlockFdSets();

    fd_set m_read_set;
    fd_set m_write_set;
    int32_t m_nfds = 0;
    uint8_t m_normal_changed = 0;
    uint8_t m_high_changed = 0;
    std::atomic<bool> m_stop{false};  // set from other threads in threaded mode
    uint32_t m_timers_expired = 0;
    uint32_t m_wakeups = 0;  // passes that waited, since the last reset
    HandlerTable m_normal;
    HandlerTable m_high;
    int32_t m_resume_fd = 0;  // 0: the next normal dispatch starts at the first entry
    uint32_t m_callback_cap = kCallbackCap;
    ActivityList* m_activities = nullptr;  // created on first use
    bool m_threaded = false;
    std::recursive_mutex m_loop_lock;
    std::mutex m_fd_set_lock;

    HandlerIndex m_normal_index;
    HandlerIndex m_high_index;
    HandlerWalk m_normal_walk;  // follows m_normal exactly
    HandlerWalk m_high_walk;    // follows m_high exactly
    Dlist<EventLoop*>::Node m_registry_node;
};

// The console command "eloop": the loop's dump, then with the argument "reset"
// the statistics cleared. A null context means the global loop.
int EloopCommand(void* context, Writable* session, int argc, const char* const argv[]);
inline constexpr const char* kEloopCommandHelp = "Display Event loop status";
