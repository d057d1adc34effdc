// The option store on a 1 MB option file: parsing it, writing it back, and the
// lookup a module does at every reload (the group by name, then a typed read).
// The file is generated from a fixed seed, so another INI reader can be timed
// on the very same text beside these.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "foundation/options/options.h"
#include "foundation/options/options_bench_fixture.h"

namespace {

constexpr uint32_t kSeed = Morvane::Testing::kOptionFileSeed;

using Fixture = Morvane::Testing::OptionFileText;

const Fixture& OptionFile() {
    static const Fixture fixture = [] {
        Fixture f;
        std::mt19937 random(kSeed);
        Morvane::Testing::WriteOptionFile(random, &f);
        return f;
    }();
    return fixture;
}

void BM_OptionsParse1MB(benchmark::State& state) {
    const Fixture& f = OptionFile();
    Options options;
    for (auto _ : state) {
        bool ok = options.Parse(f.text.c_str(), false);
        benchmark::DoNotOptimize(ok);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * f.text.size()));
    state.counters["groups"] = static_cast<double>(options.GroupCount());
}
BENCHMARK(BM_OptionsParse1MB)->Unit(benchmark::kMillisecond);

void BM_OptionsRender1MB(benchmark::State& state) {
    const Fixture& f = OptionFile();
    Options options;
    options.Parse(f.text.c_str(), false);
    size_t bytes = 0;
    for (auto _ : state) {
        Morvane::string text = options.BuildText(false, false);
        bytes = text.Length();
        benchmark::DoNotOptimize(text.c_str());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_OptionsRender1MB)->Unit(benchmark::kMillisecond);

// Parse and write back, as a load, change and save of the main option file does.
void BM_OptionsParseAndRender1MB(benchmark::State& state) {
    const Fixture& f = OptionFile();
    Options options;
    for (auto _ : state) {
        options.Parse(f.text.c_str(), false);
        Morvane::string text = options.GetText(false);
        benchmark::DoNotOptimize(text.c_str());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * f.text.size()));
}
BENCHMARK(BM_OptionsParseAndRender1MB)->Unit(benchmark::kMillisecond);

// FindGroup by name, then GroupGetUInt of one key, over groups picked at random.
void BM_OptionsLookup(benchmark::State& state) {
    const Fixture& f = OptionFile();
    Options options;
    options.Parse(f.text.c_str(), false);
    std::mt19937 random(kSeed);
    std::vector<uint32_t> order(4096);
    for (uint32_t& i : order) {
        i = std::uniform_int_distribution<uint32_t>(0, f.groups.size() - 1)(random);
    }
    size_t next = 0;
    for (auto _ : state) {
        uint32_t i = order[next++ & (order.size() - 1)];
        uint32_t value = 0;
        bool found =
            GroupGetUInt(options.FindGroup(f.groups[i].c_str()), f.keys[i].c_str(), &value, 0);
        benchmark::DoNotOptimize(found);
        benchmark::DoNotOptimize(value);
    }
}
BENCHMARK(BM_OptionsLookup);

}  // namespace
