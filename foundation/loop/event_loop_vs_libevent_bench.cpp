// The event loop beside libevent 2 on its select backend, on the same work:
// a one-byte ping-pong through one of N watched socket pairs, and 100000
// timers scheduled, cancelled and fired.
//
// Ping-pong: the loop watches one end of every pair; the benchmark writes a
// byte into the far end of the middle pair, runs one pass (the handler echoes
// the byte) and reads the echo back.
//
// Timers: the same pseudo-random delays for every side, of 0 to 59999 units.
// Ours run on a manual clock with the units in milliseconds; libevent reads
// the system clock, so its units are microseconds and the firing case waits
// 60 ms, untimed, before the pass that fires them all. Only the order of the
// due times matters to either queue, and that order is the same.
//   ours_tick: Morvane::Timer::Oneshot timers in a tree-kind manager whose
//              earliest timer keeps one wall-clock timer of the loop armed,
//              as the stack managers ride the loop;
//   ours_loop: every timer a BaseTimer kept by the loop itself.
#include <event2/event.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "foundation/loop/event_loop.h"
#include "foundation/loop/event_loop_bench_fixture.h"
#include "foundation/loop/tick.h"
#include "foundation/loop/timer.h"
#include "foundation/testing/bench_compare.h"

namespace {

constexpr int kTimerCount = 100000;
constexpr uint32_t kMaxDelay = 60000;

using Morvane::Testing::QuietTrace;
using Morvane::Testing::RaiseNoFileLimit;

void SetNonBlocking(int fd) { fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK); }

// N socket pairs: the watched ends below 1024, the far ends moved above 2047.
struct Pairs {
    ~Pairs() {
        for (int fd : m_near) ::close(fd);
        for (int fd : m_far) ::close(fd);
    }
    bool Open(int count) {
        if (!RaiseNoFileLimit(4096)) return false;
        for (int i = 0; i < count; ++i) {
            int fds[2];
            if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) return false;
            const int far = fcntl(fds[1], F_DUPFD, 2048);
            ::close(fds[1]);
            m_near.push_back(fds[0]);
            if (far < 0) return false;
            m_far.push_back(far);
            SetNonBlocking(fds[0]);
            SetNonBlocking(far);
        }
        return true;
    }
    int ActiveFar() const { return m_far[m_far.size() / 2]; }

    std::vector<int> m_near;
    std::vector<int> m_far;
};

void EchoAll(int fd) {
    char byte;
    while (::read(fd, &byte, 1) == 1) (void)!::write(fd, &byte, 1);
}

// Writes a byte into far and runs passes until its echo comes back.
template <typename Pass>
bool RoundTrip(int far, Pass pass) {
    char byte = 'p';
    if (::write(far, &byte, 1) != 1) return false;
    for (int i = 0; i < 100; ++i) {
        pass();
        if (::read(far, &byte, 1) == 1) return true;
    }
    return false;
}

// The same delays for every side and every run.
const std::vector<uint32_t>& Delays() {
    static const std::vector<uint32_t> delays = [] {
        std::mt19937 random(2024);
        std::vector<uint32_t> d(kTimerCount);
        for (uint32_t& delay : d) delay = random() % kMaxDelay;
        return d;
    }();
    return delays;
}

enum class TimerStep { kSchedule, kCancel, kFire };

// Times one step over all the timers; the other steps of the round are
// untimed. elapse makes every timer due; fire runs one pass and says whether
// all of them fired.
template <typename Schedule, typename Cancel, typename Elapse, typename Fire>
void TimeTimerStep(benchmark::State& state, TimerStep step, Schedule schedule, Cancel cancel,
                   Elapse elapse, Fire fire) {
    for (auto _ : state) {
        switch (step) {
            case TimerStep::kSchedule:
                schedule();
                state.PauseTiming();
                cancel();
                state.ResumeTiming();
                break;
            case TimerStep::kCancel:
                state.PauseTiming();
                schedule();
                state.ResumeTiming();
                cancel();
                break;
            case TimerStep::kFire:
                state.PauseTiming();
                schedule();
                elapse();
                state.ResumeTiming();
                if (!fire()) {
                    state.SkipWithError("not all fired");
                    cancel();
                    return;
                }
                break;
        }
    }
}

// ---------------------------------------------------------------- ours

// Shares a descriptor that the benchmark owns.
class Echo : public FileDescriptorHandler {
  public:
    Echo(EventLoop* loop, int fd) : FileDescriptorHandler("echo", fd, loop) {}
    ~Echo() override {
        SetEventLoop(nullptr);
        m_fd = -1;
    }
    void read() override { EchoAll(m_fd); }
    void write() override {}
};

void OursPingPong(benchmark::State& state) {
    QuietTrace quiet;
    Pairs pairs;
    if (!pairs.Open(int(state.range(0)))) return state.SkipWithError("socket pairs failed");
    EventLoop loop;
    std::vector<std::unique_ptr<Echo>> handlers;
    for (int fd : pairs.m_near) {
        handlers.push_back(std::make_unique<Echo>(&loop, fd));
        if (!loop.AddHandler(handlers.back().get()))
            return state.SkipWithError("registration failed");
    }
    const int far = pairs.ActiveFar();
    for (auto _ : state) {
        if (!RoundTrip(far, [&] { loop.RunPass(); })) return state.SkipWithError("no echo");
    }
}

class CountingOneshot : public Morvane::Timer::Oneshot {
  public:
    CountingOneshot() : Oneshot("t") {}
    void OnTimeout(uint32_t) override { ++*m_fired; }
    int* m_fired = nullptr;
};

class StackManager;

// Keeps the manager's earliest due time on the loop: a copy of the stack
// managers' root timer, which lives above foundation. Arming it for the due
// tick it already waits for, on a clock not set since, leaves the loop alone.
class RootTimer : public Morvane::BaseTimer {
  public:
    RootTimer(StackManager* manager, EventLoop* loop)
        : BaseTimer("RootTimer", loop), m_manager(manager) {}
    void Expire(const timeval&) override;
    // kNoTimer stands for 0x7FFFFFFF ms.
    void Arm(uint32_t ms) {
        const uint32_t tick = GetTickMs();
        timeval now;
        Morvane::GetWallClock(&now);
        const int64_t now_us = int64_t(now.tv_sec) * 1000000 + now.tv_usec;
        const uint32_t lead = uint32_t(int64_t(now.tv_sec) * 1000 + now.tv_usec / 1000) - tick;
        const bool idle = ms == Morvane::Timer::kNoTimer;
        const uint32_t due = idle ? 0 : tick + ms;
        if (m_scheduled && idle == m_armed_idle && due == m_armed_due && lead == m_armed_lead)
            return;
        if (m_scheduled) Keeper()->RemoveTimer(this);
        const int64_t expiry = now_us + (idle ? int64_t(0x7FFFFFFF) : int64_t(ms)) * 1000;
        m_expiry_sec = int32_t(expiry / 1000000);
        m_expiry_usec = int32_t(expiry % 1000000);
        m_armed_due = due;
        m_armed_lead = lead;
        m_armed_idle = idle;
        Keeper()->AddTimer(this);
    }

    StackManager* m_manager;
    uint32_t m_armed_due = 0;
    uint32_t m_armed_lead = 0;
    bool m_armed_idle = false;
};

class StackManager : public Morvane::Timer::Manager {
  public:
    // Queue kind 2, the tree, unless the case names another.
    explicit StackManager(EventLoop* loop, int kind = 2)
        : Manager("bench", kind), m_root(this, loop) {}
    bool OnNextChanged() override {
        m_root.Arm(TimeToNext());
        return true;
    }
    RootTimer m_root;
};

void RootTimer::Expire(const timeval&) {
    m_scheduled = false;
    m_manager->RunExpired();
}

// A manual clock for the run; the tick and the wall clock both follow it.
class ManualTime {
  public:
    ManualTime() {
        Morvane::ResetTickDefaults();
        Morvane::SetClock(&m_clock);
    }
    ~ManualTime() { Morvane::ResetTickDefaults(); }
    Morvane::ManualClock m_clock;
};

void OursTickTimers(benchmark::State& state, TimerStep step) {
    QuietTrace quiet;
    ManualTime time;
    EventLoop loop;
    StackManager manager(&loop);
    int fired = 0;
    std::vector<CountingOneshot> timers(kTimerCount);
    for (CountingOneshot& t : timers) {
        t.SetManager(&manager);
        t.m_fired = &fired;
    }
    const std::vector<uint32_t>& delays = Delays();
    auto schedule = [&] {
        for (int i = 0; i < kTimerCount; ++i) timers[i].Start(delays[i]);
    };
    auto cancel = [&] {
        for (CountingOneshot& t : timers) t.Deactivate();
    };
    TimeTimerStep(
        state, step, schedule, cancel, [&] { time.m_clock.AdvanceMs(kMaxDelay); },
        [&] {
            fired = 0;
            loop.RunPass();
            return fired == kTimerCount;
        });
}

class CountingBaseTimer : public Morvane::BaseTimer {
  public:
    CountingBaseTimer() : BaseTimer("t") {}
    void Expire(const timeval&) override { ++*m_fired; }
    int* m_fired = nullptr;
};

void OursLoopTimers(benchmark::State& state, TimerStep step) {
    QuietTrace quiet;
    ManualTime time;
    EventLoop loop;
    int fired = 0;
    std::vector<CountingBaseTimer> timers(kTimerCount);
    for (CountingBaseTimer& t : timers) {
        t.m_keeper = &loop;
        t.m_fired = &fired;
    }
    const std::vector<uint32_t>& delays = Delays();
    auto schedule = [&] {
        timeval now;
        Morvane::GetWallClock(&now);
        const int64_t base = int64_t(now.tv_sec) * 1000000 + now.tv_usec;
        for (int i = 0; i < kTimerCount; ++i) {
            const int64_t due = base + int64_t(delays[i]) * 1000;
            timers[i].m_expiry_sec = int32_t(due / 1000000);
            timers[i].m_expiry_usec = int32_t(due % 1000000);
            loop.AddTimer(&timers[i]);
        }
    };
    auto cancel = [&] {
        for (CountingBaseTimer& t : timers) loop.RemoveTimer(&t);
    };
    TimeTimerStep(
        state, step, schedule, cancel, [&] { time.m_clock.AdvanceMs(kMaxDelay); },
        [&] {
            fired = 0;
            loop.RunPass();
            return fired == kTimerCount;
        });
}

// ---------------------------------------------------------------- libevent

// An event base that uses select, as our loop does.
class SelectBase {
  public:
    SelectBase() {
        event_config* config = event_config_new();
        event_config_avoid_method(config, "epoll");
        event_config_avoid_method(config, "poll");
        m_base = event_base_new_with_config(config);
        event_config_free(config);
    }
    ~SelectBase() {
        if (m_base) event_base_free(m_base);
    }
    bool IsSelect() const {
        return m_base && std::strcmp(event_base_get_method(m_base), "select") == 0;
    }
    event_base* m_base = nullptr;
};

void LibeventEcho(evutil_socket_t fd, short, void*) { EchoAll(fd); }

void LibeventPingPong(benchmark::State& state) {
    Pairs pairs;
    if (!pairs.Open(int(state.range(0)))) return state.SkipWithError("socket pairs failed");
    SelectBase base;
    if (!base.IsSelect()) return state.SkipWithError("libevent has no select backend");
    std::vector<event*> events;
    for (int fd : pairs.m_near) {
        events.push_back(event_new(base.m_base, fd, EV_READ | EV_PERSIST, LibeventEcho, nullptr));
        if (!events.back() || event_add(events.back(), nullptr) != 0) {
            state.SkipWithError("registration failed");
            break;
        }
    }
    const int far = pairs.ActiveFar();
    // After a failed registration the loop runs no round.
    for (auto _ : state) {
        if (!RoundTrip(far, [&] { event_base_loop(base.m_base, EVLOOP_ONCE); })) {
            state.SkipWithError("no echo");
            break;
        }
    }
    for (event* e : events)
        if (e) event_free(e);
}

void LibeventCount(evutil_socket_t, short, void* fired) { ++*static_cast<int*>(fired); }

void LibeventTimers(benchmark::State& state, TimerStep step) {
    SelectBase base;
    if (!base.IsSelect()) return state.SkipWithError("libevent has no select backend");
    int fired = 0;
    std::vector<event*> events(kTimerCount);
    for (event*& e : events) e = evtimer_new(base.m_base, LibeventCount, &fired);
    const std::vector<uint32_t>& delays = Delays();
    auto schedule = [&] {
        for (int i = 0; i < kTimerCount; ++i) {
            const timeval delay{0, suseconds_t(delays[i])};
            evtimer_add(events[i], &delay);
        }
    };
    auto cancel = [&] {
        for (event* e : events) evtimer_del(e);
    };
    TimeTimerStep(
        state, step, schedule, cancel, [] { usleep(kMaxDelay + 1000); },
        [&] {
            fired = 0;
            for (int pass = 0; pass < 10 && fired < kTimerCount; ++pass)
                event_base_loop(base.m_base, EVLOOP_NONBLOCK);
            return fired == kTimerCount;
        });
    for (event* e : events) event_free(e);
}

// ---------------------------------------------------------------- queue kinds

// The work each kind of tick-timer queue is chosen for, at a given count:
//   tail: one delay for every timer (the acknowledgement and keep-alive
//         lists), so each new timer is the latest;
//   head: mostly earliest (each new timer earlier than the ones before it,
//         one in 16 at a random place), as the stack managers see;
//   tree: widely different delays (the retransmission tree), at random.
// Delays of 0 to 9999 units; libevent's in microseconds, as above.
enum class QueueKind { kHead = 0, kTail = 1, kTree = 2 };
constexpr uint32_t kKindMaxDelay = 10000;

std::vector<uint32_t> KindDelays(QueueKind kind, int count) {
    std::mt19937 random(2025);
    std::vector<uint32_t> d(count);
    for (int i = 0; i < count; ++i) {
        switch (kind) {
            case QueueKind::kTail:
                d[i] = kKindMaxDelay / 2;
                break;
            case QueueKind::kHead:
                // Above kKindMaxDelay timers, runs of equal delays.
                d[i] = i % 16 == 15
                           ? random() % kKindMaxDelay
                           : kKindMaxDelay - 1 - uint32_t(uint64_t(i) * kKindMaxDelay / count);
                break;
            case QueueKind::kTree:
                d[i] = random() % kKindMaxDelay;
                break;
        }
    }
    return d;
}

enum class KindStep { kCycle, kFire };

// kCycle times one round of starting every timer and stopping them again in
// the order they were started; kFire times the pass that fires them all, the
// starts included, the wait for them not.
void OursKindTimers(benchmark::State& state, QueueKind kind, KindStep step) {
    QuietTrace quiet;
    ManualTime time;
    EventLoop loop;
    StackManager manager(&loop, int(kind));
    const int count = int(state.range(0));
    int fired = 0;
    std::vector<CountingOneshot> timers(count);
    for (CountingOneshot& t : timers) {
        t.SetManager(&manager);
        t.m_fired = &fired;
    }
    const std::vector<uint32_t> delays = KindDelays(kind, count);
    for (auto _ : state) {
        for (int i = 0; i < count; ++i) timers[i].Start(delays[i]);
        if (step == KindStep::kCycle) {
            for (CountingOneshot& t : timers) t.Deactivate();
            continue;
        }
        state.PauseTiming();
        time.m_clock.AdvanceMs(kKindMaxDelay);
        state.ResumeTiming();
        fired = 0;
        loop.RunPass();
        if (fired != count) return state.SkipWithError("not all fired");
    }
}

void LibeventKindTimers(benchmark::State& state, QueueKind kind, KindStep step) {
    SelectBase base;
    if (!base.IsSelect()) return state.SkipWithError("libevent has no select backend");
    const int count = int(state.range(0));
    int fired = 0;
    std::vector<event*> events(count);
    for (event*& e : events) e = evtimer_new(base.m_base, LibeventCount, &fired);
    const std::vector<uint32_t> delays = KindDelays(kind, count);
    for (auto _ : state) {
        for (int i = 0; i < count; ++i) {
            const timeval delay{0, suseconds_t(delays[i])};
            evtimer_add(events[i], &delay);
        }
        if (step == KindStep::kCycle) {
            for (event* e : events) evtimer_del(e);
            continue;
        }
        // libevent reads a coarse clock, a few milliseconds behind.
        state.PauseTiming();
        usleep(2 * kKindMaxDelay + 5000);
        state.ResumeTiming();
        fired = 0;
        for (int pass = 0; pass < 10 && fired < count; ++pass)
            event_base_loop(base.m_base, EVLOOP_NONBLOCK);
        if (fired != count) {
            state.SkipWithError("not all fired");
            break;
        }
    }
    for (event* e : events) event_free(e);
}

// Rounds of about 300000 timers a repetition for the cycle, fewer for the
// firing, whose wait for libevent's timers is real time.
void KindCase(benchmark::internal::Benchmark* b, KindStep step, int count) {
    b->Unit(benchmark::kMicrosecond)->ArgName("timers")->Arg(count)->Repetitions(5);
    b->Iterations(step == KindStep::kCycle ? 300000 / count : 3 + 2000 / count);
}

// ---------------------------------------------------------------- cases

void PingPongCases(benchmark::internal::Benchmark* b) {
    b->ArgName("registered")->Arg(1)->Arg(100)->Arg(1000)->MinTime(0.1)->Repetitions(5);
}

// Each iteration handles every timer; the untimed part of a run can cost far
// more than the timed one, so the count is fixed.
void TimerCases(benchmark::internal::Benchmark* b) {
    b->Unit(benchmark::kMillisecond)->Iterations(3)->Repetitions(5);
}

void Register() {
    benchmark::RegisterBenchmark("ours/PingPong", OursPingPong)->Apply(PingPongCases);
    benchmark::RegisterBenchmark("libevent/PingPong", LibeventPingPong)->Apply(PingPongCases);

    const std::pair<const char*, TimerStep> steps[] = {{"Timers/schedule", TimerStep::kSchedule},
                                                       {"Timers/cancel", TimerStep::kCancel},
                                                       {"Timers/fire", TimerStep::kFire}};
    for (const auto& [name, step] : steps) {
        const std::string what = std::string(name) + "/timers:" + std::to_string(kTimerCount);
        benchmark::RegisterBenchmark(("ours_tick/" + what).c_str(), OursTickTimers, step)
            ->Apply(TimerCases);
        benchmark::RegisterBenchmark(("ours_loop/" + what).c_str(), OursLoopTimers, step)
            ->Apply(TimerCases);
        benchmark::RegisterBenchmark(("libevent/" + what).c_str(), LibeventTimers, step)
            ->Apply(TimerCases);
    }

    const std::pair<const char*, QueueKind> kinds[] = {
        {"head", QueueKind::kHead}, {"tail", QueueKind::kTail}, {"tree", QueueKind::kTree}};
    const std::pair<const char*, KindStep> kind_steps[] = {{"cycle", KindStep::kCycle},
                                                           {"fire", KindStep::kFire}};
    for (const auto& [kind_name, kind] : kinds) {
        for (const auto& [step_name, step] : kind_steps) {
            const std::string what = std::string("Queue/") + kind_name + "/" + step_name;
            for (int count : {100, 1000, 10000, 100000}) {
                KindCase(benchmark::RegisterBenchmark(("ours_tick/" + what).c_str(), OursKindTimers,
                                                      kind, step),
                         step, count);
                KindCase(benchmark::RegisterBenchmark(("libevent/" + what).c_str(),
                                                      LibeventKindTimers, kind, step),
                         step, count);
            }
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    Register();
    return Morvane::Testing::RunComparison(argc, argv);
}
