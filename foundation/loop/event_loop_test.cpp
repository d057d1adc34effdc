/*
 * Tests the event loop through real pipes and sockets, with a manual clock for timers and captured
 * trace lines for its complaints. The fixture owns the loop, the clock, a shared log and the far
 * ends of the descriptors; handlers and timers write their names into the log, so a test compares
 * the order of callbacks as a list of strings. A typical test gives a handler a descriptor,
 * registers it, calls Settle to use up the pending table change, pokes the far end and runs one
 * pass. Without Settle the next dispatch may stop early, which some tests check on purpose.
 */
#include "foundation/loop/event_loop.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "foundation/core/trace.h"
#include "foundation/loop/tick.h"
#include "foundation/testing/test_support.h"

namespace {

using Morvane::ActivityHold;
using Morvane::BaseTimer;

using Morvane::Testing::Format;
using Morvane::Testing::TraceCapture;
using Recorder = Morvane::Testing::RecordingWritable;

// Reads the current flags first so that the others survive. The drain loops in the handlers end on
// a failed read, so a descriptor left in blocking mode would hang them once it is empty.
void SetNonBlocking(int fd) { fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK); }

// Logs "<name>:r" and "<name>:w", drains what it can read, then runs the
// test's step.
class TestHandler : public FileDescriptorHandler {
  public:
    // The descriptor starts at -1 and has to be set, normally by GivePipe or GiveSocket, before
    // registration, since the loop refuses a negative one.
    TestHandler(const char* name, EventLoop* loop, std::vector<std::string>* log,
                uint8_t mask = kEventRead)
        : FileDescriptorHandler(name, -1, loop, mask), m_log(log) {}

    // The log entry comes first, so it stands even if the step removes the handler. Draining
    // matters because select reports a descriptor as long as data is left: without it the handler
    // would show up again in each later pass.
    void read() override {
        m_log->push_back(std::string(m_name.c_str()) + ":r");
        char buf[256];
        while (m_fd >= 0 && ::read(m_fd, buf, sizeof buf) > 0) {
        }
        // Runs last, because a step may take the handler out of the loop.
        if (m_on_read) m_on_read();
    }
    void write() override {
        m_log->push_back(std::string(m_name.c_str()) + ":w");
        if (m_on_write) m_on_write();
    }

    // Not owned. Handlers and timers of one test share the same log, which makes the order between
    // different objects visible.
    std::vector<std::string>* m_log;
    std::function<void()> m_on_read;
    std::function<void()> m_on_write;
};

class LogTimer : public BaseTimer {
  public:
    LogTimer(const char* name, Morvane::TimeKeeper* keeper, std::vector<std::string>* log)
        : BaseTimer(name, keeper), m_log(log) {}
    // Only the name is logged; the time passed in is ignored, so tests judge a timer by whether
    // and in which order it fired.
    void Expire(const timeval&) override { m_log->push_back(m_name); }
    std::vector<std::string>* m_log;
};

// An activity that counts its runs and answers with m_done.
class Job {
  public:
    explicit Job(const char* name) : m_activity(MakeCallback(this, &Job::Run), name) {}
    // The count goes up before the step runs, so a step can ask which run it is in, as the stop
    // test does with m_runs == 3. m_done is read after the step, so a step could also change the
    // answer. False keeps the activity queued for the next pass, true takes it off.
    bool Run() {
        ++m_runs;
        if (m_step) m_step();
        return m_done;
    }
    ActivityHold m_activity;
    int m_runs = 0;
    bool m_done = false;
    std::function<void()> m_step;
};

// Widens the seconds to 64 bits before multiplying, since present-day seconds times a million do
// not fit in 32 bits. For example {0, 30000} gives 30000 and {2, 5} gives 2000005.
int64_t Us(const timeval& tv) { return int64_t(tv.tv_sec) * 1000000 + tv.tv_usec; }

// Installs a manual clock, so timers move only when a test advances it, while the waits in select
// still take real time. Handlers local to a test body are destroyed before TearDown closes the far
// ends, and members of a derived fixture are destroyed before the loop.
class EventLoopTest : public ::testing::Test {
  protected:
    void SetUp() override { Morvane::SetClock(&m_clock); }
    void TearDown() override {
        for (int fd : m_peer_fds) ::close(fd);
        // The clock is set for the whole process and m_clock dies with the fixture, so it has to
        // be taken out before the next test.
        Morvane::SetClock(nullptr);
    }

    // Gives the handler the read end of a new pipe; returns the write end,
    // which the fixture closes.
    int GivePipe(FileDescriptorHandler& handler) {
        int fds[2];
        // EXPECT and not ASSERT, because a fatal assertion can only be used in a function that
        // returns void.
        EXPECT_EQ(pipe(fds), 0);
        SetNonBlocking(fds[0]);
        // Overwrites the handler's earlier descriptor without closing it. The test for swapped
        // descriptors depends on that and closes the old one itself.
        handler.m_fd = fds[0];
        m_peer_fds.push_back(fds[1]);
        return fds[1];
    }
    // The same with one end of a socket pair (readable once the peer writes,
    // writable at once).
    int GiveSocket(FileDescriptorHandler& handler) {
        int fds[2];
        EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
        SetNonBlocking(fds[0]);
        handler.m_fd = fds[0];
        // Kept for TearDown. The handler owns only its own end, so closing a handler leaves this
        // one open.
        m_peer_fds.push_back(fds[1]);
        return fds[1];
    }
    // Writes a single byte, which keeps the handler's end readable until a read callback drains
    // it. A failed ASSERT here leaves only this helper, not the calling test.
    static void Poke(int peer) { ASSERT_EQ(::write(peer, "x", 1), 1); }

    // Consumes the change pending from registrations, so that the next
    // dispatch runs through all its ready entries.
    void Settle(EventLoop& loop) {
        // Empty sets mean that no callback runs. Both dispatches are called because the pending
        // change can be met by either table, and the lines they trace on the way are dropped so
        // that a test sees only its own.
        fd_set none;
        FD_ZERO(&none);
        loop.MainNormalPrio(none, none);
        loop.MainHighPrio(none, none);
        ClearLines();
    }
    void Settle() { Settle(m_loop); }

    // Sets the expiry relative to the manual clock and splits it into seconds and microseconds:
    // with the clock at 1990000 us and ms = 30 the sum is 2020000, stored as 2 s and 20000 us. The
    // timer is not scheduled here, so the call belongs before AddTimer. Zero gives a timer that is
    // due at once.
    void DueIn(BaseTimer& timer, int64_t ms) {
        const int64_t us = m_clock.m_us + ms * 1000;
        timer.m_expiry_sec = int32_t(us / 1000000);
        timer.m_expiry_usec = int32_t(us % 1000000);
    }

    void ClearLines() { m_capture.ClearLines(); }
    std::vector<std::string> Lines(int level) const { return m_capture.texts(level); }
    bool Logged(int level, const std::string& text) const { return m_capture.Has(level, text); }
    // Matches only the start of the level-0 lines, so it holds for whichever errno text and number
    // follow.
    bool AnySelectError() const {
        for (const std::string& line : Lines(0))
            if (line.find("599: main loop error") == 0) return true;
        return false;
    }

    // The capture and the clock are declared before the loop and so outlive it: the loop may still
    // trace or read the time while it is being destroyed.
    TraceCapture m_capture;
    Morvane::ManualClock m_clock;
    EventLoop m_loop;
    std::vector<std::string> m_log;
    std::vector<int> m_peer_fds;
};

using Log = std::vector<std::string>;

// ---------------------------------------------------------------------------
// Waiting

TEST_F(EventLoopTest, WaitBoundFollowsFirstTimerAndQueuedWork) {
    // With no timer and no activity the wait is the cap of 100000 us, that is 100 ms.
    EXPECT_EQ(Us(m_loop.NextTimeout()), 100000);  // nothing at all

    LogTimer timer("t", &m_loop, &m_log);
    DueIn(timer, 30);
    ASSERT_TRUE(m_loop.AddTimer(&timer));
    EXPECT_EQ(Us(m_loop.NextTimeout()), 30000);
    // 30000 - 29999 leaves a wait of exactly 1 us, so the bound is not rounded to milliseconds.
    m_clock.AdvanceUs(29999);
    EXPECT_EQ(Us(m_loop.NextTimeout()), 1);
    m_clock.AdvanceUs(1);
    EXPECT_EQ(Us(m_loop.NextTimeout()), 0);  // due right now
    m_clock.AdvanceMs(5000);
    // An expiry 5 s in the past still gives 0 and not a negative wait.
    EXPECT_EQ(Us(m_loop.NextTimeout()), 0);  // overdue
    ASSERT_TRUE(m_loop.RemoveTimer(&timer));

    // The timer was taken out first, so its expiry changes only while it is unscheduled. At 250 ms
    // it lies beyond the cap and the cap wins.
    DueIn(timer, 250);
    ASSERT_TRUE(m_loop.AddTimer(&timer));
    EXPECT_EQ(Us(m_loop.NextTimeout()), 100000);  // never above 100 ms

    Job job("job");
    ASSERT_TRUE(m_loop.AddActivity(&job.m_activity));
    // Queued work beats both the timer and the cap, because the activity is to run without a wait
    // before it.
    EXPECT_EQ(Us(m_loop.NextTimeout()), 0);
    ASSERT_TRUE(m_loop.RemoveActivity(&job.m_activity));
    // The activity is already off the list, so a second removal reports false and leaves the bound
    // as it was.
    EXPECT_FALSE(m_loop.RemoveActivity(&job.m_activity));
    EXPECT_EQ(Us(m_loop.NextTimeout()), 100000);
    EXPECT_TRUE(m_log.empty());
}

// The job has never been queued, so there is no list to take it from. A null activity is turned
// down with false as well.
TEST_F(EventLoopTest, RemoveActivityWithoutListIsRefused) {
    Job job("job");
    EXPECT_FALSE(m_loop.RemoveActivity(&job.m_activity));
    EXPECT_FALSE(m_loop.AddActivity(nullptr));
}

TEST_F(EventLoopTest, UnfinishedActivityRunsOncePerPassWithoutWaiting) {
    Job job("busy");
    ASSERT_TRUE(m_loop.AddActivity(&job.m_activity));
    // Measured with the steady clock, because the manual clock stands still while select waits.
    const auto start = std::chrono::steady_clock::now();
    for (int pass = 1; pass <= 20; ++pass) {
        ASSERT_TRUE(m_loop.RunPass());
        // Exactly one run per pass: an unfinished activity is put off to the next pass and not
        // repeated within the same one.
        ASSERT_EQ(job.m_runs, pass);
    }
    // Twenty 100 ms waits would take two seconds.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1000));

    // The activity learns of this only in its next run, so it runs a 21st time, answers true and
    // leaves the queue. After that the wait is back at 100 ms.
    job.m_done = true;
    ASSERT_TRUE(m_loop.RunPass());
    EXPECT_EQ(job.m_runs, 21);
    EXPECT_FALSE(job.m_activity.IsQueued());
    EXPECT_EQ(Us(m_loop.NextTimeout()), 100000);
}

TEST_F(EventLoopTest, IdlePassWaitsTheFullBound) {
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(m_loop.RunPass());
    // The expected wait is 100 ms; 90 leaves some tolerance. There is no upper limit, since a
    // loaded machine may take longer.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(90));
}

// ---------------------------------------------------------------------------
// Timers

TEST_F(EventLoopTest, FireTimersReadsTheClockAndFiresInExpiryOrder) {
    LogTimer a("a", &m_loop, &m_log);
    LogTimer b("b", &m_loop, &m_log);
    LogTimer c("c", &m_loop, &m_log);
    DueIn(a, 10);
    DueIn(b, 30);
    DueIn(c, 20);
    // Added as b, a, c, so neither the order of registration nor that of declaration could produce
    // the expiry order a, c, b by chance.
    for (LogTimer* t : {&b, &a, &c}) ASSERT_TRUE(m_loop.AddTimer(t));

    EXPECT_EQ(m_loop.FireTimers(), 0u);
    // At 25 ms a (10) and c (20) are due while b (30) has to wait. The return value counts the
    // timers fired by this call, whereas TimersExpiredForTest adds up over calls.
    m_clock.AdvanceMs(25);
    EXPECT_EQ(m_loop.FireTimers(), 2u);
    EXPECT_EQ(m_log, (Log{"a", "c"}));
    EXPECT_EQ(m_loop.TimersExpiredForTest(), 2u);

    // A pass fires the rest without waiting: the timer is overdue.
    m_clock.AdvanceMs(10);
    // The clock now stands at 35 ms, 5 ms past b's expiry. A pass that took the full bound would
    // need 100 ms, so staying under 80 shows that it did not wait.
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(m_loop.RunPass());
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(80));
    EXPECT_EQ(m_log, (Log{"a", "c", "b"}));
    EXPECT_EQ(m_loop.TimersExpiredForTest(), 3u);
    EXPECT_TRUE(m_loop.Timers().IsEmpty());
}

// ---------------------------------------------------------------------------
// Dispatch

TEST_F(EventLoopTest, DispatchServesNormalTableThenHighTableInDescriptorOrder) {
    // Five read ends in ascending order, registered out of order.
    std::vector<std::unique_ptr<TestHandler>> handlers;
    std::vector<int> peers;
    const char* names[] = {"n0", "h1", "h2", "n3", "n4"};
    for (const char* name : names) {
        handlers.push_back(std::make_unique<TestHandler>(name, &m_loop, &m_log));
        peers.push_back(GivePipe(*handlers.back()));
    }
    ASSERT_TRUE(m_loop.AddHandler(handlers[3].get()));
    ASSERT_TRUE(m_loop.AddHandlerHighPriority(handlers[2].get()));
    ASSERT_TRUE(m_loop.AddHandler(handlers[0].get()));
    ASSERT_TRUE(m_loop.AddHandler(handlers[4].get()));
    ASSERT_TRUE(m_loop.AddHandlerHighPriority(handlers[1].get()));
    // select wants the highest watched descriptor plus one, and n4 holds the highest of the five.
    EXPECT_EQ(m_loop.NfdsForTest(), handlers[4]->m_fd + 1);

    // The registrations are still pending: the first dispatch of the normal
    // table stops after its first callback; the high table runs through.
    for (int peer : peers) Poke(peer);
    ASSERT_TRUE(m_loop.RunPass());
    EXPECT_EQ(m_log, (Log{"n0:r", "h1:r", "h2:r"}));
    EXPECT_EQ(Lines(5), (Log{"EventLoop::MainNormalPrio - read - Add/RemoveHandler has been "
                             "called - exit\n"}));
    // What was left is still ready and is served next.
    m_log.clear();
    ASSERT_TRUE(m_loop.RunPass());
    EXPECT_EQ(m_log, (Log{"n3:r", "n4:r"}));

    m_log.clear();
    for (int peer : peers) Poke(peer);
    // No change is pending now, so both tables run to their ends, the normal one first even though
    // h1 and h2 have lower descriptors than n3.
    ASSERT_TRUE(m_loop.RunPass());
    EXPECT_EQ(m_log, (Log{"n0:r", "n3:r", "n4:r", "h1:r", "h2:r"}));
    // The count goes up once per callback: n0 and h1 were served in the first and third pass, n3
    // in the second and third, which makes 2 for each.
    EXPECT_EQ(handlers[0]->UseCount(), 2);
    EXPECT_EQ(handlers[1]->UseCount(), 2);
    EXPECT_EQ(handlers[3]->UseCount(), 2);
}

// The idle handler has the lowest descriptor, so the dispatch meets the pending change there and
// leaves before it reaches the ready one. The waiting byte is not lost, only served one pass
// later.
TEST_F(EventLoopTest, ChangeMadeBetweenPassesEndsTheNextDispatchAfterItsFirstEntry) {
    for (bool high : {false, true}) {
        SCOPED_TRACE(high ? "high" : "normal");
        // A fresh loop per case, so that neither table entries nor a pending change carry over
        // from the one before.
        EventLoop loop;
        Log log;
        TestHandler idle("idle", &loop, &log);
        GivePipe(idle);
        TestHandler ready("ready", &loop, &log);
        const int peer = GivePipe(ready);
        TestHandler gone("gone", &loop, &log);
        GivePipe(gone);
        for (TestHandler* h : {&idle, &ready, &gone})
            ASSERT_TRUE(high ? loop.AddHandlerHighPriority(h) : loop.AddHandler(h));
        Settle(loop);
        // Outside any dispatch: the change stays pending.
        ASSERT_TRUE(loop.RemoveHandler(&gone));
        Poke(peer);
        ASSERT_TRUE(loop.RunPass());
        // Empty because the first entry was idle: the dispatch ended on it without a callback.
        EXPECT_TRUE(log.empty());
        EXPECT_EQ(Lines(5),
                  (Log{high ? "EventLoop::MainHighPrio - Add/RemoveHandler has been called - exit "
                              "via loop\n"
                            : "EventLoop::MainNormalPrio - Add/RemoveHandler has been called - "
                              "exit via loop\n"}));
        ASSERT_TRUE(loop.RunPass());
        EXPECT_EQ(log, (Log{"ready:r"}));
        ClearLines();
    }
}

TEST_F(EventLoopTest, WriteCallbackFollowsTheMask) {
    TestHandler h("s", &m_loop, &m_log);
    // A socket is needed here: it is writable at once, while the read end of a pipe would not
    // report that it can be written.
    const int peer = GiveSocket(h);
    ASSERT_TRUE(m_loop.AddHandler(&h));
    Settle();
    EXPECT_TRUE(m_loop.WatchesReadForTest(h.m_fd));
    EXPECT_FALSE(m_loop.WatchesWriteForTest(h.m_fd));

    // The return value tells whether the mask changed, so setting the same mask again gives false.
    EXPECT_FALSE(h.SetEvents(FileDescriptorHandler::kEventRead));  // unchanged
    ASSERT_TRUE(
        h.SetEvents(FileDescriptorHandler::kEventRead | FileDescriptorHandler::kEventWrite));
    EXPECT_TRUE(m_loop.WatchesWriteForTest(h.m_fd));
    Poke(peer);
    ASSERT_TRUE(m_loop.RunPass());
    // One pass serves both directions of a handler, the read before the write.
    EXPECT_EQ(m_log, (Log{"s:r", "s:w"}));

    // Told once that it may write, it clears the interest again.
    m_log.clear();
    h.m_on_write = [&] { h.SetEvents(FileDescriptorHandler::kEventRead); };
    // The byte was drained in the pass before, so only writability is left to report. The callback
    // then narrows the mask, which clears the write bit at once and keeps the read bit.
    ASSERT_TRUE(m_loop.RunPass());
    EXPECT_EQ(m_log, (Log{"s:w"}));
    EXPECT_FALSE(m_loop.WatchesWriteForTest(h.m_fd));
    EXPECT_TRUE(m_loop.WatchesReadForTest(h.m_fd));

    // Read interest dropped: readable data is left alone.
    ASSERT_TRUE(h.SetEvents(FileDescriptorHandler::kEventWrite));
    // The old step would set the mask back to read and so undo the change under test.
    h.m_on_write = nullptr;
    Poke(peer);
    m_log.clear();
    ASSERT_TRUE(m_loop.RunPass());
    // The poked byte is still in the socket, but without read interest the loop does not ask about
    // it.
    EXPECT_EQ(m_log, (Log{"s:w"}));
}

TEST_F(EventLoopTest, SetEventsWithoutLoopOnlyStoresTheMask) {
    TestHandler h("free", &m_loop, &m_log);
    GivePipe(h);
    // Cuts the link by hand: the handler has a valid descriptor but no loop whose sets it could
    // change.
    h.m_event_loop = nullptr;
    EXPECT_TRUE(h.SetEvents(FileDescriptorHandler::kEventWrite));
    EXPECT_EQ(h.Events(), FileDescriptorHandler::kEventWrite);
    EXPECT_FALSE(m_loop.WatchesWriteForTest(h.m_fd));
}

// The handler is both readable and writable when its read callback takes it out of the loop. The
// dispatch must not go on to its write callback nor to the next entry, because the table has
// changed under it.
TEST_F(EventLoopTest, ReadCallbackRemovingItsOwnHandlerEndsTheDispatch) {
    TestHandler a("a", &m_loop, &m_log,
                  FileDescriptorHandler::kEventRead | FileDescriptorHandler::kEventWrite);
    const int peer_a = GiveSocket(a);
    TestHandler b("b", &m_loop, &m_log);
    const int peer_b = GivePipe(b);
    // The test needs a to be served first; with the descriptors the other way round b would run
    // before the removal.
    ASSERT_LT(a.m_fd, b.m_fd);
    ASSERT_TRUE(m_loop.AddHandler(&a));
    ASSERT_TRUE(m_loop.AddHandler(&b));
    Settle();

    a.m_on_read = [&] { EXPECT_TRUE(m_loop.RemoveHandler(&a)); };
    Poke(peer_a);
    Poke(peer_b);
    ASSERT_TRUE(m_loop.RunPass());
    EXPECT_EQ(m_log, (Log{"a:r"}));  // neither a's write nor b in this pass
    EXPECT_EQ(Lines(5), (Log{"EventLoop::MainNormalPrio - read - Add/RemoveHandler has been "
                             "called - exit\n"}));
    // RemoveHandler leaves the descriptor number in the handler, so it can still be used to look
    // into the table and the sets.
    EXPECT_EQ(m_loop.NormalHandler(a.m_fd), nullptr);
    EXPECT_FALSE(m_loop.WatchesWriteForTest(a.m_fd));

    m_log.clear();
    ASSERT_TRUE(m_loop.RunPass());
    // b's byte was left unread by the shortened dispatch and is picked up by the next pass.
    EXPECT_EQ(m_log, (Log{"b:r"}));
}

TEST_F(EventLoopTest, CallbacksChangingTablesEndEachDispatchWithItsText) {
    struct Case {
        bool high;
        bool in_write;
        const char* text;
    };
    // Three of the four combinations of table and direction. The remaining one, a read in the
    // normal table, is covered by the test before this one.
    const Case cases[] = {
        {false, true,
         "EventLoop::MainNormalPrio - write - Add/RemoveHandler has been called - exit\n"},
        {true, false,
         "EventLoop::MainHighPrio - read - Add/RemoveHandler has been called - exit\n"},
        {true, true,
         "EventLoop::MainHighPrio - write - Add/RemoveHandler has been called - exit\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EventLoop loop;
        Log log;
        TestHandler first("first", &loop, &log,
                          FileDescriptorHandler::kEventRead | FileDescriptorHandler::kEventWrite);
        const int peer = GiveSocket(first);
        TestHandler second("second", &loop, &log);
        const int peer_second = GivePipe(second);
        ASSERT_TRUE(c.high ? loop.AddHandlerHighPriority(&first) : loop.AddHandler(&first));
        ASSERT_TRUE(c.high ? loop.AddHandlerHighPriority(&second) : loop.AddHandler(&second));
        Settle(loop);
        // The callback removes the other handler, not its own, which shows that the dispatch stops
        // at a change to the table whichever entry it concerns.
        std::function<void()> remove = [&] { loop.RemoveHandler(&second); };
        (c.in_write ? first.m_on_write : first.m_on_read) = remove;
        Poke(peer);
        Poke(peer_second);
        ASSERT_TRUE(loop.RunPass());
        // Removing in the read callback also drops the write callback of the same handler;
        // removing in the write callback comes after the read has been logged.
        EXPECT_EQ(log, c.in_write ? (Log{"first:r", "first:w"}) : (Log{"first:r"}));
        EXPECT_EQ(Lines(5), (Log{c.text}));
        // Only first is left, in whichever table the case uses.
        EXPECT_EQ(loop.HighCountForTest() + loop.NormalCountForTest(), 1u);
        ClearLines();
    }
}

// ---------------------------------------------------------------------------
// Registration

TEST_F(EventLoopTest, RegistrationUnderATakenDescriptor) {
    TestHandler a("a", &m_loop, &m_log);
    GivePipe(a);
    TestHandler hp("hp", &m_loop, &m_log);
    GivePipe(hp);
    ASSERT_TRUE(m_loop.AddHandler(&a));
    ASSERT_TRUE(m_loop.AddHandlerHighPriority(&hp));
    Settle();

    // The same handler again: accepted, with the complaint.
    EXPECT_TRUE(m_loop.AddHandler(&a));
    // Returns true, yet a does not move: it stays in the normal table, and the counts at the end
    // are still one entry per table.
    EXPECT_TRUE(m_loop.AddHandlerHighPriority(&a));
    EXPECT_TRUE(m_loop.AddHandler(&hp));
    const void* pa = &a;
    const void* php = &hp;
    EXPECT_EQ(Lines(2),
              (Log{Format("EventLoop::AddHandler, Handler NORM already present, CURRENT fd(%d) %p "
                          "[a] NEW fd(%d) %p [a]\n",
                          a.m_fd, pa, a.m_fd, pa),
                   Format("EventLoop::AddHandlerHighPriority, Handler NORM already present, "
                          "CURRENT fd(%d) %p [a] NEW fd(%d) %p [a]\n",
                          a.m_fd, pa, a.m_fd, pa),
                   Format("EventLoop::AddHandler, Handler HP already present, CURRENT fd(%d) %p "
                          "[hp] NEW fd(%d) %p [hp]\n",
                          hp.m_fd, php, hp.m_fd, php)}));
    ClearLines();

    // Another handler under either descriptor: refused.
    TestHandler other("other", &m_loop, &m_log);
    const void* po = &other;
    // Borrows a descriptor that is already listed. The refusal compares the handlers' addresses,
    // so the same number with another object is a conflict.
    other.m_fd = a.m_fd;
    EXPECT_FALSE(m_loop.AddHandler(&other));
    EXPECT_FALSE(m_loop.AddHandlerHighPriority(&other));
    other.m_fd = hp.m_fd;
    EXPECT_FALSE(m_loop.AddHandler(&other));
    EXPECT_EQ(Lines(2),
              (Log{Format("EventLoop::AddHandler, Handler NORM already present, CURRENT fd(%d) %p "
                          "[a] NEW fd(%d) %p [other]\n",
                          a.m_fd, pa, a.m_fd, po),
                   Format("EventLoop::AddHandlerHighPriority, Handler NORM already present, "
                          "CURRENT fd(%d) %p [a] NEW fd(%d) %p [other]\n",
                          a.m_fd, pa, a.m_fd, po),
                   Format("EventLoop::AddHandler, Handler HP already present, CURRENT fd(%d) %p "
                          "[hp] NEW fd(%d) %p [other]\n",
                          hp.m_fd, php, hp.m_fd, po)}));
    other.m_fd = -1;  // the descriptor is not its own
    EXPECT_EQ(m_loop.NormalHandler(a.m_fd), &a);
    EXPECT_EQ(m_loop.HighHandler(hp.m_fd), &hp);
    EXPECT_EQ(m_loop.NormalCountForTest(), 1u);
    EXPECT_EQ(m_loop.HighCountForTest(), 1u);
}

// Covers a negative descriptor, a handler bound to another loop and a null handler. After the
// refusals the tables must be empty and the select range must still be 0.
TEST_F(EventLoopTest, RefusedRegistrationsLeaveTheTablesAlone) {
    EventLoop elsewhere;
    TestHandler neg("neg", &m_loop, &m_log);
    TestHandler foreign("foreign", &elsewhere, &m_log);
    GivePipe(foreign);
    const void* pf = &foreign;

    EXPECT_FALSE(m_loop.AddHandler(&neg));
    EXPECT_FALSE(m_loop.AddHandlerHighPriority(&neg));
    EXPECT_FALSE(m_loop.AddHandler(&foreign));
    EXPECT_FALSE(m_loop.AddHandler(nullptr));
    EXPECT_FALSE(m_loop.AddHandlerHighPriority(nullptr));
    // Five refused calls but three lines: the two null handlers are turned down without a trace,
    // having no name or descriptor to report.
    EXPECT_EQ(
        Lines(2),
        (Log{"EventLoop::AddHandler, File Descriptor is bad(-1), name: neg.\n",
             "EventLoop::AddHandlerHighPriority, File Descriptor is bad(-1), name: neg.\n",
             Format("EventLoop::AddHandler, EventLoop is not THIS  fd(%d), name(foreign)  "
                    "event_loop(%p) %p.\n",
                    foreign.m_fd, static_cast<void*>(&elsewhere), static_cast<void*>(&m_loop))}));
    EXPECT_EQ(m_loop.NormalCountForTest() + m_loop.HighCountForTest(), 0u);
    EXPECT_EQ(m_loop.NfdsForTest(), 0);

    // The high table takes a handler of another loop as it is.
    ClearLines();
    EXPECT_TRUE(m_loop.AddHandlerHighPriority(&foreign));
    EXPECT_EQ(m_loop.HighHandler(foreign.m_fd), pf);
    EXPECT_TRUE(m_loop.RemoveHandler(&foreign));
    EXPECT_TRUE(Lines(2).empty());
}

// Puts RLIMIT_NOFILE back when the test ends.
class NoFileLimit {
  public:
    // The limit belongs to the whole process, so it is saved here and put back by the destructor,
    // also when a test returns early through a skip or a failed assertion.
    NoFileLimit() { getrlimit(RLIMIT_NOFILE, &m_saved); }
    ~NoFileLimit() { setrlimit(RLIMIT_NOFILE, &m_saved); }
    // True when descriptors up to at least `want` can be opened.
    bool Raise(rlim_t want) {
        if (m_saved.rlim_cur != RLIM_INFINITY && m_saved.rlim_cur >= want) return true;
        if (m_saved.rlim_cur == RLIM_INFINITY) return true;
        // Works on a copy, so that m_saved keeps the original for the destructor. With want = 1100
        // and a soft limit of 1024 only the soft limit changes, provided that the hard limit is at
        // least 1100.
        rlimit raised = m_saved;
        raised.rlim_cur = want;
        // Lifting the ceiling takes CAP_SYS_RESOURCE; the destructor lowers it again.
        if (raised.rlim_max != RLIM_INFINITY && raised.rlim_max < want) raised.rlim_max = want;
        return setrlimit(RLIMIT_NOFILE, &raised) == 0;
    }

  private:
    rlimit m_saved{};
};

TEST_F(EventLoopTest, DescriptorBeyondTheSelectSetsIsRefused) {
    NoFileLimit limit;
    // The limit is the first number that cannot be opened, so 1100 leaves room for the descriptor
    // at 1030 and the few after it. Without the right to raise it the test is skipped, not failed.
    if (!limit.Raise(1100)) GTEST_SKIP() << "cannot open descriptors beyond 1023 here";
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    m_peer_fds.push_back(fds[1]);
    // F_DUPFD returns the lowest free number that is at least 1030, which puts the copy beyond the
    // 1024 bits of a Linux fd_set. The original read end is then no longer needed.
    const int high = fcntl(fds[0], F_DUPFD, 1030);
    ::close(fds[0]);
    if (high < 0) GTEST_SKIP() << "cannot open descriptors beyond 1023 here";
    ASSERT_GE(high, 1030);

    {
        TestHandler big("big", &m_loop, &m_log);
        big.m_fd = high;
        EXPECT_FALSE(m_loop.AddHandler(&big));
        EXPECT_FALSE(m_loop.AddHandlerHighPriority(&big));
        EXPECT_EQ(Lines(2),
                  (Log{Format("EventLoop::AddHandler, File Descriptor is out of range(%d), name: "
                              "big.\n",
                              high),
                       Format("EventLoop::AddHandlerHighPriority, File Descriptor is out of "
                              "range(%d), name: big.\n",
                              high)}));
        EXPECT_EQ(m_loop.NormalCountForTest() + m_loop.HighCountForTest(), 0u);
        EXPECT_EQ(m_loop.NfdsForTest(), 0);

        // Bits beyond the read set would land in the write set.
        EXPECT_TRUE(
            big.SetEvents(FileDescriptorHandler::kEventRead | FileDescriptorHandler::kEventWrite));
        // Looks through the whole range of both sets, since a bit written beyond the end of one
        // could turn up at an unrelated number in the other.
        for (int fd = 0; fd < FD_SETSIZE; ++fd) {
            ASSERT_FALSE(m_loop.WatchesReadForTest(fd)) << fd;
            ASSERT_FALSE(m_loop.WatchesWriteForTest(fd)) << fd;
        }
        EXPECT_TRUE(big.SetEvents(0));
        // The handler was never registered, so there is nothing to remove.
        EXPECT_FALSE(m_loop.RemoveHandler(&big));
    }  // closes the high descriptor
}

TEST_F(EventLoopTest, RemoveHandlerLeavesAnotherHandlersEntry) {
    TestHandler a("a", &m_loop, &m_log);
    GivePipe(a);
    ASSERT_TRUE(m_loop.AddHandler(&a));
    Settle();
    TestHandler b("b", &m_loop, &m_log);
    // Same descriptor, different object: the loop has to compare addresses, or b could throw out
    // a's entry.
    b.m_fd = a.m_fd;
    EXPECT_FALSE(m_loop.RemoveHandler(&b));
    EXPECT_EQ(Lines(2),
              (Log{Format("EventLoop::RemoveHandler, NORM did not match, not removed, CURRENT "
                          "fd(%d) %p [a] REQUEST fd(%d) %p [b]\n",
                          a.m_fd, static_cast<void*>(&a), a.m_fd, static_cast<void*>(&b))}));
    // Set back to -1 so that b does not close a's descriptor when it is destroyed.
    b.m_fd = -1;
    EXPECT_EQ(m_loop.NormalHandler(a.m_fd), &a);
    EXPECT_TRUE(m_loop.WatchesReadForTest(a.m_fd));

    TestHandler hp("hp", &m_loop, &m_log);
    GivePipe(hp);
    ASSERT_TRUE(m_loop.AddHandlerHighPriority(&hp));
    Settle();
    b.m_fd = hp.m_fd;
    EXPECT_FALSE(m_loop.RemoveHandler(&b));
    EXPECT_EQ(Lines(2),
              (Log{Format("EventLoop::RemoveHandler, HP did not match, not removed, CURRENT "
                          "fd(%d) %p [hp] REQUEST fd(%d) %p [b]\n",
                          hp.m_fd, static_cast<void*>(&hp), hp.m_fd, static_cast<void*>(&b))}));
    b.m_fd = -1;
    EXPECT_EQ(m_loop.HighHandler(hp.m_fd), &hp);

    // Its own removal then works and reports the change.
    EXPECT_TRUE(m_loop.RemoveHandler(&hp));
    EXPECT_EQ(m_loop.HighCountForTest(), 0u);
    EXPECT_FALSE(m_loop.WatchesReadForTest(hp.m_fd));
}

// A handler is normally found under its descriptor. Here the number has changed since
// registration, so the lookup under the new one finds nothing and the loop has to search the table
// for the address.
TEST_F(EventLoopTest, HandlerWhoseDescriptorChangedIsRemovedByAddress) {
    for (bool high : {false, true}) {
        SCOPED_TRACE(high ? "high" : "normal");
        TestHandler h("moved", &m_loop, &m_log);
        GivePipe(h);
        const int old_fd = h.m_fd;
        ASSERT_TRUE(high ? m_loop.AddHandlerHighPriority(&h) : m_loop.AddHandler(&h));
        Settle();
        // The owner swapped descriptors behind the loop's back.
        GivePipe(h);
        ASSERT_NE(h.m_fd, old_fd);
        EXPECT_TRUE(m_loop.RemoveHandler(&h));
        // The line names old_fd, the number the entry was listed under, and not the one the
        // handler holds now.
        EXPECT_EQ(Lines(2),
                  (Log{Format(high ? "EventLoop::RemoveHandler - HP removed by address - %p "
                                     "fd[%d] name[moved]\n"
                                   : "EventLoop::RemoveHandler - NORM removed by address - %p "
                                     "fd[%d] name[moved]\n",
                              static_cast<void*>(&h), old_fd)}));
        EXPECT_EQ(m_loop.NormalCountForTest() + m_loop.HighCountForTest(), 0u);
        EXPECT_EQ(m_loop.NfdsForTest(), 0);

        // Nothing of the old descriptor is left to trip select once it is closed.
        EXPECT_FALSE(m_loop.WatchesReadForTest(old_fd));
        TestHandler live("live", &m_loop, &m_log);
        Poke(GivePipe(live));  // before the close, so the number is not reused
        ::close(old_fd);
        ASSERT_TRUE(m_loop.AddHandler(&live));
        // A bit left over for old_fd would make select fail with EBADF, which shows as the 599
        // line and a requested stop. Having neither proves that the bit went with the entry.
        ASSERT_TRUE(m_loop.RunPass());
        EXPECT_FALSE(AnySelectError());
        EXPECT_FALSE(m_loop.StopRequestedForTest());
        ClearLines();
    }
}

// An entry becomes invalid when its handler loses the loop pointer or the descriptor without
// telling the loop. The dispatch then drops the entry and its watch bits instead of calling the
// handler.
TEST_F(EventLoopTest, InvalidEntryIsDroppedWhenTheDispatchReachesIt) {
    struct Case {
        bool high;
        bool null_loop;  // else the descriptor is set to -1
        const char* text;
    };
    const Case cases[] = {
        {false, true, "EventLoop::MainNormalPrio - invalid callback removed - fd[%d] name[%s]\n"},
        {false, false, "EventLoop::MainNormalPrio - invalid callback removed - fd[%d] name[%s]\n"},
        {true, true, "EventLoop::MainHighPrio - invalid callback removed - fd[%d] name[%s]\n"},
        {true, false, "EventLoop::MainHighPrio - invalid callback removed - fd[%d] name[%s]\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Format("high %d, null loop %d", c.high, c.null_loop));
        EventLoop loop;
        Log log;
        TestHandler h("lost", &loop, &log);
        const int peer = GivePipe(h);
        // Kept aside because half of the cases overwrite m_fd. The table and the trace line still
        // go by this number.
        const int fd = h.m_fd;
        ASSERT_TRUE(c.high ? loop.AddHandlerHighPriority(&h) : loop.AddHandler(&h));
        Settle(loop);
        if (c.null_loop)
            h.m_event_loop = nullptr;
        else
            h.m_fd = -1;
        // Still listed until a dispatch comes by.
        EXPECT_EQ(c.high ? loop.HighHandler(fd) : loop.NormalHandler(fd), &h);
        Poke(peer);
        ASSERT_TRUE(loop.RunPass());
        // The poked byte made the entry ready, but its callback is not called.
        EXPECT_TRUE(log.empty());
        EXPECT_EQ(Lines(2), (Log{Format(c.text, fd, "lost")}));
        EXPECT_EQ(loop.NormalCountForTest() + loop.HighCountForTest(), 0u);

        // Its descriptor may now close without stopping the loop.
        EXPECT_FALSE(loop.WatchesReadForTest(fd));
        TestHandler live("live", &loop, &log);
        Poke(GivePipe(live));  // before the close, so the number is not reused
        ::close(fd);
        // Each case changed only one of the two fields. With both cleared, the destructor neither
        // closes the number a second time nor turns to the loop.
        h.m_fd = -1;
        h.m_event_loop = nullptr;
        ASSERT_TRUE(loop.AddHandler(&live));
        ASSERT_TRUE(loop.RunPass());
        EXPECT_FALSE(AnySelectError());
        EXPECT_EQ(log, (Log{"live:r"}));
        ClearLines();
    }
}

// Most entries of a large table are idle: the dispatch passes over them to
// the ready ones in descriptor order, and still stops at an invalid entry met
// on the way.
TEST_F(EventLoopTest, WalkPastIdleEntriesServesReadyOnesInOrderAndStopsAtAnInvalidOne) {
    EventLoop loop;
    Log log;
    std::vector<std::unique_ptr<TestHandler>> handlers;
    // Full size from the start, so no string moves after its c_str() has been handed to a handler.
    std::vector<std::string> names(30);
    for (int i = 0; i < 30; ++i) {
        names[i] = "h" + std::to_string(i);
        handlers.push_back(std::make_unique<TestHandler>(names[i].c_str(), &loop, &log));
        GivePipe(*handlers.back());
        ASSERT_TRUE(loop.AddHandler(handlers.back().get()));
    }
    Settle(loop);
    std::vector<TestHandler*> by_fd;
    for (auto& h : handlers) by_fd.push_back(h.get());
    // The dispatch goes by descriptor, so the indexes used below refer to this sorted list and not
    // to the order of creation.
    std::sort(by_fd.begin(), by_fd.end(),
              [](const TestHandler* a, const TestHandler* b) { return a->m_fd < b->m_fd; });
    fd_set readable;
    fd_set writable;
    FD_ZERO(&readable);
    FD_ZERO(&writable);
    // The sets are made up by hand and passed straight to the dispatch. The pipes hold no data, so
    // the handlers' drain loops return at once.
    for (int i : {3, 12, 20, 29}) FD_SET(by_fd[i]->m_fd, &readable);
    FD_SET(by_fd[12]->m_fd, &writable);
    FD_SET(by_fd[0]->m_fd, &writable);
    TestHandler* lost = by_fd[15];
    const int lost_fd = lost->m_fd;
    // Entry 15 is in neither set. It must be noticed all the same, which shows that the walk
    // checks idle entries too and does not only jump from one ready bit to the next.
    lost->m_event_loop = nullptr;

    loop.MainNormalPrio(readable, writable);
    const std::string n0 = by_fd[0]->m_name.c_str(), n3 = by_fd[3]->m_name.c_str(),
                      n12 = by_fd[12]->m_name.c_str(), n20 = by_fd[20]->m_name.c_str(),
                      n29 = by_fd[29]->m_name.c_str();
    // The walk calls 0 for writing, 3 for reading and 12 for both, then drops 15 and stops, so 20
    // and 29 are left out although they are ready. Entry 0 has read interest only: the dispatch
    // goes by the sets it is given.
    EXPECT_EQ(log, (Log{n0 + ":w", n3 + ":r", n12 + ":r", n12 + ":w"}));
    EXPECT_EQ(Lines(2), (Log{Format("EventLoop::MainNormalPrio - invalid callback removed - "
                                    "fd[%d] name[%s]\n",
                                    lost_fd, lost->m_name.c_str())}));
    log.clear();
    ClearLines();
    FD_CLR(by_fd[0]->m_fd, &writable);
    loop.MainNormalPrio(readable, writable);
    // Dropping the invalid entry leaves no pending change behind: this dispatch runs to the end
    // and reaches 20 and 29. Entry 0 is missing because its write bit was cleared.
    EXPECT_EQ(log, (Log{n3 + ":r", n12 + ":r", n12 + ":w", n20 + ":r", n29 + ":r"}));
    EXPECT_TRUE(Lines(2).empty());
    ::close(lost_fd);
    lost->m_fd = -1;
}

// Registrations and removals in both tables, each followed by a dispatch in
// which every descriptor is ready: each table serves exactly its handlers, in
// descriptor order.
TEST_F(EventLoopTest, DispatchFollowsEveryRegistrationAndRemoval) {
    EventLoop loop;
    Log log;
    std::vector<std::unique_ptr<TestHandler>> handlers;
    std::vector<std::string> names(20);
    fd_set all;
    FD_ZERO(&all);
    for (int i = 0; i < 20; ++i) {
        names[i] = "h" + std::to_string(i);
        handlers.push_back(std::make_unique<TestHandler>(names[i].c_str(), &loop, &log));
        GivePipe(*handlers.back());
        FD_SET(handlers.back()->m_fd, &all);
    }
    fd_set none;
    FD_ZERO(&none);
    // The two maps mirror what the loop's tables should hold. They are sorted by descriptor, so
    // reading one from start to end gives the expected order of callbacks.
    std::map<int, std::string> normal;
    std::map<int, std::string> high;
    // A fixed seed makes each run take the same 400 steps, so a failure at a given step can be
    // repeated.
    std::mt19937 random(3);
    for (int step = 0; step < 400; ++step) {
        TestHandler& h = *handlers[random() % handlers.size()];
        // A chosen handler that is listed is removed, otherwise it goes into one of the two tables
        // at random. No step therefore registers a handler twice or removes an absent one.
        const bool listed = normal.count(h.m_fd) || high.count(h.m_fd);
        if (listed) {
            ASSERT_TRUE(loop.RemoveHandler(&h));
            // Erased from both maps, since it is not known here which one held it; erasing a
            // missing key does nothing.
            normal.erase(h.m_fd);
            high.erase(h.m_fd);
        } else if (random() % 2) {
            ASSERT_TRUE(loop.AddHandlerHighPriority(&h));
            high[h.m_fd] = std::string(h.m_name.c_str()) + ":r";
        } else {
            ASSERT_TRUE(loop.AddHandler(&h));
            normal[h.m_fd] = std::string(h.m_name.c_str()) + ":r";
        }
        // Each step leaves a change pending, which would cut the dispatch below short after its
        // first entry.
        Settle(loop);
        log.clear();
        // The read set holds all 20 descriptors, registered or not, so a handler that was removed
        // or sits in the other table would show up in the log as an extra line.
        for (bool in_high : {false, true}) {
            if (in_high)
                loop.MainHighPrio(all, none);
            else
                loop.MainNormalPrio(all, none);
            Log expected;
            for (const auto& [fd, line] : in_high ? high : normal) expected.push_back(line);
            ASSERT_EQ(log, expected) << (in_high ? "high" : "normal") << " at step " << step;
            log.clear();
        }
    }
}

TEST_F(EventLoopTest, ClosedHandlerLeavesTheLoop) {
    TestHandler h("h", &m_loop, &m_log);
    GivePipe(h);
    ASSERT_TRUE(m_loop.AddHandler(&h));
    // Close sets m_fd to -1, so the number is kept for the checks on the table and on the system.
    const int fd = h.m_fd;
    h.Close();
    EXPECT_EQ(h.m_fd, -1);
    EXPECT_EQ(h.Loop(), nullptr);
    EXPECT_EQ(m_loop.NormalHandler(fd), nullptr);
    EXPECT_FALSE(m_loop.WatchesReadForTest(fd));
    EXPECT_EQ(fcntl(fd, F_GETFD), -1);  // closed
    EXPECT_TRUE(Lines(2).empty());
    h.Close();  // twice is harmless
}

TEST_F(EventLoopTest, RegistrationSetsCloseOnExecAndResetsTheUseCount) {
    TestHandler h("h", &m_loop, &m_log);
    GivePipe(h);
    // Some value other than zero, so that the reset on registration can be seen.
    h.m_use_count = 42;
    ASSERT_TRUE(m_loop.AddHandler(&h));
    EXPECT_EQ(h.UseCount(), 0);
    EXPECT_TRUE(fcntl(h.m_fd, F_GETFD) & FD_CLOEXEC);
}

TEST_F(EventLoopTest, RebindingLeavesTheOldLoop) {
    EventLoop other;
    TestHandler h("h", &m_loop, &m_log);
    GivePipe(h);
    ASSERT_TRUE(m_loop.AddHandler(&h));
    // Takes the handler out of the old loop but does not enter it in the new one: that still needs
    // the AddHandler call below. Binding it to null then removes it from there as well.
    h.SetEventLoop(&other);
    EXPECT_EQ(m_loop.NormalCountForTest(), 0u);
    EXPECT_EQ(h.Loop(), &other);
    EXPECT_TRUE(other.AddHandler(&h));
    h.SetEventLoop(nullptr);
    EXPECT_EQ(other.NormalCountForTest(), 0u);
}

TEST_F(EventLoopTest, ResetClearsTheSetsButKeepsTheTables) {
    TestHandler h("h", &m_loop, &m_log);
    GivePipe(h);
    ASSERT_TRUE(m_loop.AddHandler(&h));
    // Afterwards the handler is listed but no longer watched: its read bit is gone and the select
    // range is 0, while the table entry stays.
    m_loop.SetMode(7);
    EXPECT_FALSE(m_loop.IsThreadedForTest());
    EXPECT_EQ(m_loop.NfdsForTest(), 0);
    EXPECT_FALSE(m_loop.WatchesReadForTest(h.m_fd));
    EXPECT_EQ(m_loop.NormalHandler(h.m_fd), &h);
}

// ---------------------------------------------------------------------------
// Main and select failures

TEST_F(EventLoopTest, StopBeforeMainReturnsWithoutAPass) {
    Job job("job");
    ASSERT_TRUE(m_loop.AddActivity(&job.m_activity));
    // Set before Main is entered, so Main has to look at the flag before its first pass. The
    // queued job would give away a pass that ran anyway.
    m_loop.Stop(true);
    m_loop.Main();
    EXPECT_EQ(job.m_runs, 0);
    EXPECT_TRUE(m_loop.StopRequestedForTest());  // left set for whoever looks

    // A stop from inside a pass ends Main after that pass.
    m_loop.Stop(false);
    // The first stop is still set and is cleared above. This one comes in the middle of the third
    // pass, so the count ends at exactly 3.
    job.m_step = [&] {
        if (job.m_runs == 3) m_loop.Stop(true);
    };
    m_loop.Main();
    EXPECT_EQ(job.m_runs, 3);
}

TEST_F(EventLoopTest, SelectOnAClosedDescriptorStopsTheLoop) {
    TestHandler h("h", &m_loop, &m_log);
    GivePipe(h);
    ASSERT_TRUE(m_loop.AddHandler(&h));
    Job job("job");
    ASSERT_TRUE(m_loop.AddActivity(&job.m_activity));
    ::close(h.m_fd);  // behind the loop's back

    // No stop is set by the test: Main returns only because the failed select requests one itself.
    m_loop.Main();
    EXPECT_TRUE(m_loop.StopRequestedForTest());
    EXPECT_EQ(job.m_runs, 0);  // the failing pass ends at once
    EXPECT_EQ(Lines(0),
              (Log{Format("599: main loop error %s (%d)\n", std::strerror(EBADF), EBADF)}));
    EXPECT_TRUE(m_log.empty());
    // The number has already been closed by hand and must not be closed again by the destructor.
    h.m_fd = -1;
}

// volatile sig_atomic_t is the type a signal handler may portably write while the interrupted code
// reads it.
volatile sig_atomic_t g_alarm_rang = 0;
void OnAlarm(int) { g_alarm_rang = 1; }

// Jumps one second ahead once the alarm has rung, so a timer shows whether the
// interrupted pass went on to its timers.
class AlarmClock : public Morvane::Clock {
  public:
    void Now(timeval* now) override {
        *now = {1000000000, 0};
        // The tests set their timer to half a second past the base time. Before the alarm it lies
        // 500 ms ahead, so the pass waits; after it the clock is 500 ms beyond the expiry and the
        // timer is due.
        if (g_alarm_rang) now->tv_sec += 1;
    }
    int Set(const timeval&) override { return -1; }
    int Adjust(const timeval&, timeval*) override { return -1; }
};

TEST_F(EventLoopTest, InterruptedSelectGoesOnWithTheTimers) {
    AlarmClock clock;
    Morvane::SetClock(&clock);
    struct sigaction action = {};
    struct sigaction saved = {};
    action.sa_handler = OnAlarm;
    sigemptyset(&action.sa_mask);
    ASSERT_EQ(sigaction(SIGALRM, &action, &saved), 0);

    LogTimer timer("t", &m_loop, &m_log);
    bool interrupted = false;
    // The alarm may ring before select starts waiting on a loaded machine.
    for (int attempt = 0; attempt < 20 && !interrupted; ++attempt) {
        g_alarm_rang = 0;
        ClearLines();
        m_log.clear();
        // An attempt in which the alarm came too early can leave the timer scheduled. It has to
        // come out before its expiry is set again.
        if (timer.m_scheduled) m_loop.RemoveTimer(&timer);
        timer.m_expiry_sec = 1000000000;
        timer.m_expiry_usec = 500000;
        ASSERT_TRUE(m_loop.AddTimer(&timer));
        itimerval alarm = {};
        // 10 ms, well inside the 100 ms that the pass waits at most. The interval stays zero, so
        // the alarm rings once per attempt.
        alarm.it_value.tv_usec = 10000;
        ASSERT_EQ(setitimer(ITIMER_REAL, &alarm, nullptr), 0);
        ASSERT_TRUE(m_loop.RunPass());
        // The error line at level 0 is the sign that select was really interrupted. Otherwise the
        // loop tries again, after waiting for the alarm so that it cannot ring into the next
        // attempt.
        interrupted = !Lines(0).empty();
        while (!g_alarm_rang) usleep(1000);
    }
    sigaction(SIGALRM, &saved, nullptr);
    ASSERT_TRUE(interrupted);
    EXPECT_EQ(Lines(0),
              (Log{Format("599: main loop error %s (%d)\n", std::strerror(EINTR), EINTR)}));
    EXPECT_FALSE(m_loop.StopRequestedForTest());
    // The timer becomes due only through the alarm, so its entry shows that the same pass went on
    // after the interruption.
    EXPECT_EQ(m_log, (Log{"t"}));
    // The two answers side by side: after an interrupted wait the loop carries on, after a bad
    // descriptor it does not.
    EXPECT_FALSE(m_loop.OnSelectError(EINTR));
    EXPECT_TRUE(m_loop.OnSelectError(EBADF));
}

// A signal handler takes no argument of its own, so the loop to stop is passed through this
// pointer. It is set before the first alarm and cleared once the attempts are over.
EventLoop* g_stopping_loop = nullptr;
void OnStopAlarm(int) {
    g_alarm_rang = 1;
    if (g_stopping_loop != nullptr) g_stopping_loop->Stop(true);
}

// A stop signal that interrupts the wait ends the pass quietly: the stop is
// no error of the loop, and no timer runs after it.
TEST_F(EventLoopTest, AStopSignalEndsTheWaitWithoutTheErrorLine) {
    AlarmClock clock;
    Morvane::SetClock(&clock);
    struct sigaction action = {};
    struct sigaction saved = {};
    action.sa_handler = OnStopAlarm;
    sigemptyset(&action.sa_mask);
    ASSERT_EQ(sigaction(SIGALRM, &action, &saved), 0);
    g_stopping_loop = &m_loop;

    LogTimer timer("t", &m_loop, &m_log);
    bool interrupted = false;
    // The alarm may ring before select starts waiting on a loaded machine.
    for (int attempt = 0; attempt < 20 && !interrupted; ++attempt) {
        g_alarm_rang = 0;
        // The handler of an earlier attempt has left the stop set, and with it the next pass could
        // not be told from an interrupted one.
        m_loop.Stop(false);
        ClearLines();
        m_log.clear();
        if (timer.m_scheduled) m_loop.RemoveTimer(&timer);
        timer.m_expiry_sec = 1000000000;
        timer.m_expiry_usec = 500000;
        ASSERT_TRUE(m_loop.AddTimer(&timer));
        itimerval alarm = {};
        alarm.it_value.tv_usec = 10000;
        ASSERT_EQ(setitimer(ITIMER_REAL, &alarm, nullptr), 0);
        // Unlike in the test above there is no error line to look for; a pass ended by the stop
        // shows by returning false.
        interrupted = !m_loop.RunPass();
        while (!g_alarm_rang) usleep(1000);
    }
    g_stopping_loop = nullptr;
    sigaction(SIGALRM, &saved, nullptr);
    ASSERT_TRUE(interrupted);
    EXPECT_FALSE(AnySelectError()) << ::testing::PrintToString(Lines(0));
    EXPECT_TRUE(m_loop.StopRequestedForTest());
    // By the clock the timer was due after the alarm, so an empty log means that the pass ended
    // before its timers.
    EXPECT_TRUE(m_log.empty());
}

// ---------------------------------------------------------------------------
// Dump and the console command

class DumpTest : public EventLoopTest {
  protected:
    void SetUp() override {
        EventLoopTest::SetUp();
        GivePipe(m_a);
        GivePipe(m_b);
        GivePipe(m_c);
        // GivePipe appends the far ends in call order, so the first one belongs to m_a.
        m_peer_a = m_peer_fds[0];
        ASSERT_TRUE(m_loop.AddHandler(&m_a));
        ASSERT_TRUE(m_loop.AddHandler(&m_b));
        ASSERT_TRUE(m_loop.AddHandlerHighPriority(&m_c));
        Settle();
        Poke(m_peer_a);
        // This one pass accounts for a's use count of 1 and for the single wake-up. Settle before
        // it calls the dispatches directly and adds to neither.
        ASSERT_TRUE(m_loop.RunPass());
        DueIn(m_gone, 0);
        ASSERT_TRUE(m_loop.AddTimer(&m_gone));
        // Fires m_gone outside a pass, so the count of expired timers becomes 1 while the wake-ups
        // stay at 1.
        ASSERT_EQ(m_loop.FireTimers(), 1u);
        DueIn(m_alpha, 50);
        DueIn(m_beta, 20);
        ASSERT_TRUE(m_loop.AddTimer(&m_alpha));
        ASSERT_TRUE(m_loop.AddTimer(&m_beta));
        // No pass follows, so the activity is still listed as new and the current list is empty.
        ASSERT_TRUE(m_loop.AddActivity(&m_job.m_activity));
    }

    // Builds the dump in its order: the normal table, the high table, the timers by expiry (beta
    // at 20 ms before alpha at 50), the activities, the wake-ups. The parameters are the three
    // figures that the reset command sets back to zero.
    std::string Expected(int use_count_a, int expired, int wakeups) {
        return Format("%p fd:%i \"a\" Use Count: %d READ \n", static_cast<void*>(&m_a), m_a.m_fd,
                      use_count_a) +
               Format("%p fd:%i \"b\" Use Count: 0 READ WRITE EXCEP \n", static_cast<void*>(&m_b),
                      m_b.m_fd) +
               Format("%p fd:%i \"c\" Use Count: 0 WRITE \n", static_cast<void*>(&m_c), m_c.m_fd) +
               Format("%d timers expired\n", expired) + "BaseTimers:\n" +
               Format("beta(%p)\n", static_cast<void*>(&m_beta)) +
               Format("alpha(%p)\n", static_cast<void*>(&m_alpha)) +
               "Current activities: 0\nNew activities: 1\n" +
               Format(" %p - job\n", static_cast<void*>(&m_job.m_activity)) +
               Format("%d wake-ups\n", wakeups);
    }

    TestHandler m_a{"a", &m_loop, &m_log};
    // 7 sets the three interests that the dump prints as READ, WRITE and EXCEP.
    TestHandler m_b{"b", &m_loop, &m_log, 7};
    TestHandler m_c{"c", &m_loop, &m_log, FileDescriptorHandler::kEventWrite};
    int m_peer_a = -1;
    LogTimer m_gone{"gone", &m_loop, &m_log};
    LogTimer m_alpha{"alpha", &m_loop, &m_log};
    LogTimer m_beta{"beta", &m_loop, &m_log};
    Job m_job{"job"};
};

TEST_F(DumpTest, ListsHandlersTimersAndActivities) {
    // Expected puts a before b, which is right only while a has the lower descriptor.
    ASSERT_LT(m_a.m_fd, m_b.m_fd);
    Recorder out;
    m_loop.Dump(out);
    EXPECT_EQ(out.m_text, Expected(1, 1, 1));
}

TEST_F(DumpTest, EloopCommandPrintsAndResets) {
    const char* const show[] = {"eloop"};
    Recorder first;
    EXPECT_EQ(EloopCommand(&m_loop, &first, 1, show), 0);
    EXPECT_EQ(first.m_text, Expected(1, 1, 1));

    const char* const reset[] = {"eloop", "reset"};
    Recorder second;
    EXPECT_EQ(EloopCommand(&m_loop, &second, 2, reset), 0);
    EXPECT_EQ(second.m_text, Expected(1, 1, 1));  // the figures before the reset
    EXPECT_EQ(m_a.UseCount(), 0);
    EXPECT_EQ(m_loop.TimersExpiredForTest(), 0u);
    EXPECT_EQ(m_loop.WakeUps(), 0u);

    Recorder third;
    EXPECT_EQ(EloopCommand(&m_loop, &third, 1, show), 0);
    // Only the counters went back to zero; the handlers, timers and activities are still listed.
    EXPECT_EQ(third.m_text, Expected(0, 0, 0));
    EXPECT_STREQ(kEloopCommandHelp, "Display Event loop status");
}

TEST_F(EventLoopTest, EloopCommandWithoutContextShowsTheGlobalLoop) {
    const char* const show[] = {"eloop"};
    Recorder command;
    EXPECT_EQ(EloopCommand(nullptr, &command, 1, show), 0);
    Recorder direct;
    GlobalEventLoop().Dump(direct);
    // Nothing runs the global loop between the two dumps, so they can be compared as whole texts,
    // whatever else is registered there.
    EXPECT_EQ(command.m_text, direct.m_text);
    EXPECT_NE(command.m_text.find("timers expired\nBaseTimers:\n"), std::string::npos);
}

// ---------------------------------------------------------------------------
// Lifetimes

TEST_F(EventLoopTest, GlobalLoopIsTheDefaultKeeperAndTheHandlersDefault) {
    EventLoop& global = GlobalEventLoop();
    EXPECT_EQ(&global, &GlobalEventLoop());
    EXPECT_EQ(Morvane::TimeKeeper::GetDefault(), &global);
    EXPECT_TRUE(EventLoop::IsRegistered(&global));
    // A null loop in the constructor stands for the global one; it does not leave the handler
    // unbound.
    TestHandler h("h", nullptr, &m_log);
    EXPECT_EQ(h.Loop(), &global);
    EXPECT_EQ(h.Fd(), -1);
    EXPECT_EQ(h.Events(), FileDescriptorHandler::kEventRead);
    EXPECT_STREQ(h.Name().c_str(), "h");
}

// Destroys the loop first and the handlers after it. The loop clears the pointers of the handlers
// in its tables and releases the queued activity, so that their destructors have nothing left to
// follow.
TEST_F(EventLoopTest, LoopDestroyedBeforeItsHandlers) {
    auto loop = std::make_unique<EventLoop>();
    // After the reset this pointer serves only as an address to look up and is not followed by the
    // test.
    EventLoop* dead = loop.get();
    EXPECT_TRUE(EventLoop::IsRegistered(dead));
    auto normal = std::make_unique<TestHandler>("normal", dead, &m_log);
    auto high = std::make_unique<TestHandler>("high", dead, &m_log);
    // This handler names the loop but has no table entry through which the loop could reach it, so
    // its destruction is a case of its own.
    auto bound = std::make_unique<TestHandler>("bound", dead, &m_log);  // never registered
    GivePipe(*normal);
    GivePipe(*high);
    GivePipe(*bound);
    const int fd = normal->m_fd;
    ASSERT_TRUE(dead->AddHandler(normal.get()));
    ASSERT_TRUE(dead->AddHandlerHighPriority(high.get()));
    Job job("job");
    ASSERT_TRUE(dead->AddActivity(&job.m_activity));

    loop.reset();
    EXPECT_FALSE(EventLoop::IsRegistered(dead));
    EXPECT_EQ(normal->Loop(), nullptr);
    EXPECT_EQ(high->Loop(), nullptr);
    EXPECT_FALSE(job.m_activity.IsQueued());
    // None of these may reach into the dead loop.
    normal.reset();
    high.reset();
    bound.reset();
    // Losing the loop does not stop a handler from closing its descriptor.
    EXPECT_EQ(fcntl(fd, F_GETFD), -1);
}

// ---------------------------------------------------------------------------
// Threaded mode

TEST_F(EventLoopTest, ThreadedPassServesHighTableFirstAndShrugsOffFailedWaits) {
    // Threaded mode is switched on before the registrations, because a reset clears the select
    // sets.
    m_loop.Reset(true);
    EXPECT_TRUE(m_loop.IsThreadedForTest());
    TestHandler n("n", &m_loop, &m_log);
    const int peer_n = GivePipe(n);
    TestHandler h("h", &m_loop, &m_log);
    const int peer_h = GivePipe(h);
    ASSERT_LT(n.m_fd, h.m_fd);
    ASSERT_TRUE(m_loop.AddHandler(&n));
    ASSERT_TRUE(m_loop.AddHandlerHighPriority(&h));
    Settle();
    Poke(peer_n);
    Poke(peer_h);
    ASSERT_TRUE(m_loop.RunPass());
    // The reverse of the unthreaded order. n has the lower descriptor, so h can come first only
    // because its table is served first.
    EXPECT_EQ(m_log, (Log{"h:r", "n:r"}));

    // A closed descriptor makes the wait fail; threaded, that is no reason to stop.
    Job job("job");
    ASSERT_TRUE(m_loop.AddActivity(&job.m_activity));
    ::close(n.m_fd);
    ASSERT_TRUE(m_loop.RunPass());
    // The activity still runs after the failed wait, whereas the unthreaded loop ends such a pass
    // before its activities.
    EXPECT_EQ(job.m_runs, 1);
    EXPECT_FALSE(m_loop.StopRequestedForTest());
    EXPECT_FALSE(m_loop.OnSelectError(EBADF));
    EXPECT_FALSE(AnySelectError());
    n.m_fd = -1;
}

// Polls until the condition holds; false after five seconds.
bool WaitUntil(const std::function<bool()>& condition) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // The condition is tested before the deadline, so one that already holds returns at once. It
    // runs on the caller's thread, so what it reads has to be shared with the loop thread in a
    // thread-safe way.
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

class AtomicTimer : public BaseTimer {
  public:
    explicit AtomicTimer(Morvane::TimeKeeper* keeper) : BaseTimer("threaded", keeper) {}
    void Expire(const timeval&) override { m_fired = true; }
    // Atomic because the loop thread sets it in Expire while the test thread polls it.
    std::atomic<bool> m_fired{false};
};

class CountingHandler : public FileDescriptorHandler {
  public:
    explicit CountingHandler(EventLoop* loop) : FileDescriptorHandler("counting", -1, loop) {}
    // Counts the reads that returned data, so a single poke of one byte gives 1.
    void read() override {
        char buf[64];
        while (::read(m_fd, buf, sizeof buf) > 0) ++m_bytes;
    }
    void write() override {}
    std::atomic<int> m_bytes{0};
};

TEST_F(EventLoopTest, ThreadedMainTakesRegistrationsFromAnotherThread) {
    m_loop.Reset(true);
    // Serves as a start signal: once the flag reads false, the loop thread has entered Main. Only
    // then does the test register anything.
    m_loop.Stop(true);  // cleared when the threaded Main starts
    std::atomic<bool> returned{false};
    std::thread runner([&] {
        m_loop.Main();
        returned = true;
    });

    CountingHandler handler(&m_loop);
    const int peer = GivePipe(handler);
    AtomicTimer timer(&m_loop);
    bool ok = WaitUntil([&] { return !m_loop.StopRequestedForTest(); });
    // A step that fails skips the later ones, but the stop and the join below are reached in
    // either case.
    if (ok) {
        EXPECT_TRUE(m_loop.AddHandler(&handler));
        Poke(peer);
        ok = WaitUntil([&] { return handler.m_bytes.load() == 1; });
        EXPECT_TRUE(ok) << "the loop thread never served the handler";
    }
    if (ok) {
        // The manual clock does not move in this test, so an offset of zero makes the timer due as
        // soon as the loop thread looks.
        DueIn(timer, 0);
        EXPECT_TRUE(m_loop.AddTimer(&timer));
        ok = WaitUntil([&] { return timer.m_fired.load(); });
        EXPECT_TRUE(ok) << "the loop thread never fired the timer";
    }
    m_loop.Stop(true);
    if (!WaitUntil([&] { return returned.load(); })) {
        ADD_FAILURE() << "threaded Main did not return after Stop";
        // The loop thread still uses the fixture's loop and the locals of this function, and
        // destroying a joinable std::thread would end the process anyway.
        std::abort();  // the loop thread cannot be joined
    }
    runner.join();
    // After the join only this thread touches the loop, and the handler is taken out before it is
    // destroyed.
    EXPECT_TRUE(m_loop.RemoveHandler(&handler));
}

}  // namespace
