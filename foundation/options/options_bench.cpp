// The option store on a 1 MB option file: parsing it, writing it back, and the
// lookup a module does at every reload (the group by name, then a typed read).
// The file is generated from a fixed seed, so another INI reader can be timed
// on the very same text beside these.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "foundation/options/options.h"

namespace {

constexpr size_t kTargetBytes = 1 << 20;
constexpr uint32_t kSeed = 15;

struct Fixture {
    std::string text;
    std::vector<std::string> groups;  // every group name, in file order
    std::vector<std::string> keys;    // one key name of each group
};

// A few thousand groups of 4 to 20 keys, names and values of the lengths real
// option files have (half the values fit a key's inline buffer, half do not).
const Fixture& OptionFile() {
    static const Fixture fixture = [] {
        Fixture f;
        std::mt19937 random(kSeed);
        auto pick = [&](uint32_t low, uint32_t high) {
            return std::uniform_int_distribution<uint32_t>(low, high)(random);
        };
        const char kValueChars[] = "abcdefghijklmnopqrstuvwxyz0123456789._-:";
        char line[128];
        for (uint32_t g = 0; f.text.size() < kTargetBytes; ++g) {
            snprintf(line, sizeof(line), "[%s_%u]\n", pick(0, 1) ? "SAT" : "MODEM_PARAMETERS", g);
            f.groups.emplace_back(line + 1, strlen(line) - 3);
            f.text += line;
            uint32_t count = pick(4, 20);
            for (uint32_t k = 0; k < count; ++k) {
                std::string value;
                uint32_t length = pick(1, 30);
                for (uint32_t i = 0; i < length; ++i) value += kValueChars[pick(0, 39)];
                if (k == 0) value = std::to_string(pick(0, 100000));  // the key the lookup reads
                snprintf(line, sizeof(line), "%s_%u = %s\n", k % 3 ? "rx_param" : "tx_level", k,
                         value.c_str());
                if (k == 0) f.keys.emplace_back(line, strcspn(line, " "));
                f.text += line;
            }
            f.text += '\n';
        }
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
