// 10000 session timers of one kind started and expired through the
// spoofing manager's timer queues, beside a std::multimap of deadlines that
// is filled and emptied in deadline order. Starting times step by 1 ms, as
// segments of many sessions arrive, so every fixed-period queue receives its
// timers in expiry order.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "accel/spoof/spoof_timer.h"
#include "foundation/loop/tick.h"
#include "foundation/testing/bench_compare.h"
#include "foundation/testing/test_support.h"

namespace {

using namespace Morvane;

constexpr uint32_t kTimers = 10000;
constexpr uint32_t kPeriod = 120000;

struct Counter {
    void Fired(SpoofTimer::Context*) { ++fired; }
    uint32_t fired = 0;
};

void OursStartExpire(benchmark::State& state) {
    ManualClock clock;
    SetClock(&clock);
    Testing::TestTimerManager top;
    SpoofTimerGroupSet set;
    set.Top().SetManager(&top);
    Counter counter;
    std::vector<std::unique_ptr<SpoofTimer>> timers;
    for (uint32_t i = 0; i < kTimers; ++i) {
        timers.push_back(std::make_unique<SpoofTimer>("stall grp timer"));
        timers.back()->m_group_set = &set;
        timers.back()->m_callback = MakeCallback(&counter, &Counter::Fired);
    }
    for (auto _ : state) {
        const uint32_t start = GetTickMs();
        for (uint32_t i = 0; i < kTimers; ++i)
            timers[i]->Start(SpoofTimer::kFade, start + i, kPeriod);
        clock.AdvanceMs(kPeriod + kTimers);
        top.RunExpired();
    }
    if (counter.fired != kTimers * state.iterations()) state.SkipWithError("timers lost");
    timers.clear();
    ResetTickDefaults();
}

void MultimapStartExpire(benchmark::State& state) {
    uint32_t now = 0;
    uint32_t fired = 0;
    std::multimap<uint32_t, uint32_t> deadlines;
    for (auto _ : state) {
        for (uint32_t i = 0; i < kTimers; ++i) deadlines.emplace(now + i + kPeriod, i);
        now += kPeriod + kTimers;
        while (!deadlines.empty() && deadlines.begin()->first <= now) {
            ++fired;
            deadlines.erase(deadlines.begin());
        }
    }
    benchmark::DoNotOptimize(fired);
}

void Register() {
    for (auto* b : {benchmark::RegisterBenchmark("ours/StartExpire10000", OursStartExpire),
                    benchmark::RegisterBenchmark("multimap/StartExpire10000", MultimapStartExpire)})
        b->MinTime(0.2)->Repetitions(4)->Unit(benchmark::kMicrosecond);
}

}  // namespace

int main(int argc, char** argv) {
    Testing::SilenceTraces();
    Register();
    return Morvane::Testing::RunComparison(argc, argv);
}
