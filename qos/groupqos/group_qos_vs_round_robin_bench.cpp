// One allocation pass of the group-QoS tree over 8, 32 and 256 requesters,
// beside a plain round-robin loop over a std::vector that makes the same
// grants. Ours: the requesters are leaves of one top unit, spread over three
// priority groups (priority = index mod 3), each asking 4 units of best
// effort a tick with cost 1 and no rate limit; the top has exactly 4 units
// per requester. A pass is one tick as the pull engine drives it: every leaf
// ticks its credits, sets its demand and enters its BE table, then the top
// hands out its budget through its groups, highest first. Every leaf gets its
// 4 units in one grant, and each group goes on until its table is empty
// (the leaves offered again take nothing and leave it). The peer resets each
// entry's grant and walks the vector granting up to 4 units to each until the
// budget is gone: the same number of grants and the same total.
//
// Heap allocations are counted by replacing the global operator new and
// delete; a warm pass must allocate nothing, since the key tables keep the
// nodes of the entries they hand out.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "foundation/options/group.h"
#include "foundation/testing/bench_compare.h"
#include "foundation/testing/test_support.h"
#include "qos/groupqos/unit.h"

namespace {

uint64_t g_allocations = 0;

void* CountedAlloc(std::size_t size) {
    ++g_allocations;
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}

}  // namespace

void* operator new(std::size_t size) { return CountedAlloc(size); }
void* operator new[](std::size_t size) { return CountedAlloc(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    ++g_allocations;
    return std::malloc(size ? size : 1);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    ++g_allocations;
    return std::malloc(size ? size : 1);
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace {

using namespace Morvane::GroupQoS;

constexpr int32_t kDemand = 4;
constexpr int kGroups = 3;

// A leaf that asks kDemand units of best effort every tick and counts what
// it is granted.
class Leaf : public Unit {
  public:
    explicit Leaf(const std::string& name) : Unit(Morvane::string(name.c_str())) {}

    void StartTick() {
        TickRates();
        SetAvailable(0);
        GetBeLoop().m_loopDemand = kDemand;
        EnterTables();
    }

    int32_t Allocate(int32_t offer) override {
        const int32_t g = Unit::Allocate(offer);
        if (g > 0) {
            ++m_grants;
            m_total += g;
        }
        return g;
    }

    uint64_t m_grants = 0;
    int64_t m_total = 0;
};

struct Tree {
    explicit Tree(int count) : top(Morvane::string("top")) {
        for (int i = 0; i < count; ++i) {
            leaves.push_back(std::make_unique<Leaf>("leaf_" + std::to_string(i)));
            Group group("leaf");
            group.SetValue("priority", std::to_string(i % kGroups).c_str());
            leaves.back()->Reload(&group);
            top.AddChild(leaves.back().get());
        }
    }
    ~Tree() {
        // Children first: a unit's destructor leaves its parent.
        leaves.clear();
    }

    void Pass() {
        for (auto& leaf : leaves) leaf->StartTick();
        top.SetAvailable(kDemand * static_cast<int32_t>(leaves.size()));
        top.DistributeToPriorityGroups();
    }

    Unit top;
    std::vector<std::unique_ptr<Leaf>> leaves;
};

void Report(benchmark::State& state, uint64_t grants, int64_t total, uint64_t allocations) {
    const int64_t count = state.range(0);
    const double passes = static_cast<double>(state.iterations());
    if (grants != static_cast<uint64_t>(count) * state.iterations() ||
        total != kDemand * count * static_cast<int64_t>(state.iterations()))
        state.SkipWithError("not one grant of 4 units per requester and pass");
    state.counters["grants"] = static_cast<double>(count);
    // CPU time per grant.
    state.counters["per_grant"] = benchmark::Counter(
        static_cast<double>(count),
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.counters["allocs"] = static_cast<double>(allocations) / passes;
}

void OursPass(benchmark::State& state) {
    Tree tree(static_cast<int>(state.range(0)));
    // Warm: the tables and the tie list have their nodes and room.
    tree.Pass();
    tree.Pass();
    for (auto& leaf : tree.leaves) leaf->m_grants = leaf->m_total = 0;
    const uint64_t allocations = g_allocations;
    for (auto _ : state) tree.Pass();
    const uint64_t allocated = g_allocations - allocations;
    uint64_t grants = 0;
    int64_t total = 0;
    for (auto& leaf : tree.leaves) {
        grants += leaf->m_grants;
        total += leaf->m_total;
    }
    Report(state, grants, total, allocated);
}

struct Entry {
    int32_t demand;
    int32_t granted;
};

void RoundRobinPass(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    // In the order of priority, highest first, as the groups are served.
    std::vector<Entry> entries(count, Entry{kDemand, 0});
    uint64_t grants = 0;
    int64_t total = 0;
    const uint64_t allocations = g_allocations;
    for (auto _ : state) {
        for (Entry& e : entries) e.granted = 0;
        int32_t available = kDemand * count;
        size_t i = 0;
        size_t idle = 0;  // entries in a row that took nothing
        while (available > 0 && idle < entries.size()) {
            Entry& e = entries[i];
            const int32_t g = std::min({kDemand, e.demand - e.granted, available});
            if (g > 0) {
                e.granted += g;
                available -= g;
                ++grants;
                total += g;
                idle = 0;
            } else {
                ++idle;
            }
            if (++i == entries.size()) i = 0;
        }
        benchmark::DoNotOptimize(entries.data());
        benchmark::ClobberMemory();
    }
    Report(state, grants, total, g_allocations - allocations);
}

void Register() {
    for (int64_t count : {8, 32, 256}) {
        for (auto* b : {benchmark::RegisterBenchmark("ours/Pass", OursPass),
                        benchmark::RegisterBenchmark("round_robin/Pass", RoundRobinPass)})
            b->Arg(count)->MinTime(0.1)->Repetitions(6);
    }
}

}  // namespace

int main(int argc, char** argv) {
    Morvane::Testing::SilenceTraces();
    Register();
    return Morvane::Testing::RunComparison(argc, argv);
}
