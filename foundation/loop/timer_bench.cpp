// Scheduling, cancelling and firing many timers in each queue kind, with one
// delay for all and with random delays. The clock stands still while timers
// are scheduled, so every run does the same work.
//
// Inserting costs a walk over the queue wherever the kind does not suit the
// delays (a head list with one delay, a tail list or a head list with random
// delays, a tree with one delay, which is a chain): quadratic in the count.
// Every case runs with 10000 timers; the two that suit their delays (tail
// list with one delay, tree with random delays) also with 100000.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "foundation/loop/tick.h"
#include "foundation/loop/timer.h"

namespace {

using Morvane::Timer::Manager;

class BenchManager : public Manager {
  public:
    explicit BenchManager(int kind) : Manager("bench", kind) {}
    bool OnNextChanged() override { return true; }
};

class BenchTimer : public Morvane::Timer::Oneshot {
  public:
    BenchTimer() : Oneshot("t") {}
    void OnTimeout(uint32_t) override { ++m_fired; }
    uint32_t m_fired = 0;
};

constexpr uint32_t kDelay = 1000;
constexpr uint32_t kMaxDelay = 60000;

// Timers, their delays and a manual clock for one benchmark run.
struct Setup {
    Setup(int kind, bool random_delays, int count)
        : manager(kind), timers(count), delays(count, kDelay) {
        Morvane::ResetTickDefaults();
        Morvane::SetClock(&clock);
        AdjustTickOffset(0);
        std::mt19937 random(2024);
        if (random_delays)
            for (uint32_t& d : delays) d = random() % kMaxDelay;
        for (BenchTimer& t : timers) t.SetManager(&manager);
    }
    ~Setup() {
        for (BenchTimer& t : timers) t.Deactivate();
        Morvane::ResetTickDefaults();
    }
    void StartAll() {
        for (size_t i = 0; i < timers.size(); ++i) timers[i].Start(delays[i]);
    }
    void CancelAll() {
        for (BenchTimer& t : timers) t.Deactivate();
    }

    Morvane::ManualClock clock;
    BenchManager manager;
    std::vector<BenchTimer> timers;
    std::vector<uint32_t> delays;
};

void BM_TimerSchedule(benchmark::State& state) {
    Setup setup(static_cast<int>(state.range(0)), state.range(1) != 0,
                static_cast<int>(state.range(2)));
    for (auto _ : state) {
        setup.StartAll();
        state.PauseTiming();
        setup.CancelAll();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * state.range(2));
}

void BM_TimerCancel(benchmark::State& state) {
    Setup setup(static_cast<int>(state.range(0)), state.range(1) != 0,
                static_cast<int>(state.range(2)));
    for (auto _ : state) {
        state.PauseTiming();
        setup.StartAll();
        state.ResumeTiming();
        setup.CancelAll();
    }
    state.SetItemsProcessed(state.iterations() * state.range(2));
}

void BM_TimerFire(benchmark::State& state) {
    Setup setup(static_cast<int>(state.range(0)), state.range(1) != 0,
                static_cast<int>(state.range(2)));
    for (auto _ : state) {
        state.PauseTiming();
        setup.StartAll();
        setup.clock.AdvanceMs(kMaxDelay);
        state.ResumeTiming();
        setup.manager.RunExpired();
    }
    state.SetItemsProcessed(state.iterations() * state.range(2));
}

// Kind 0 head list, 1 tail list, 2 tree; random 0: one delay for all.
void Cases(benchmark::internal::Benchmark* b) {
    b->ArgNames({"kind", "random", "timers"});
    for (int kind = 0; kind <= 2; ++kind)
        for (int random = 0; random <= 1; ++random) b->Args({kind, random, 10000});
    b->Args({1, 0, 100000});
    b->Args({2, 1, 100000});
    // Fixed: the untimed setup of a run can cost far more than the timed part.
    b->Unit(benchmark::kMillisecond)->Iterations(5)->Repetitions(3);
}

BENCHMARK(BM_TimerSchedule)->Apply(Cases);
BENCHMARK(BM_TimerCancel)->Apply(Cases);
BENCHMARK(BM_TimerFire)->Apply(Cases);

}  // namespace
