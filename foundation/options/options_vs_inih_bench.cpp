// The option store beside inih on the same 1 MB option file: parsing it, and
// 10000 look-ups of a group by name and a number in it. inih keeps nothing, so
// its callback fills the plainest store an engineer would write: a hash map of
// sections to hash maps of keys to values (case-sensitive, unlike ours).
#include <ini.h>

#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "foundation/options/options.h"
#include "foundation/options/options_bench_fixture.h"
#include "foundation/testing/bench_compare.h"

namespace {

constexpr int kLookups = 10000;

struct Fixture : Morvane::Testing::OptionFileText {
    std::vector<uint32_t> order;  // the groups the look-ups visit
};

const Fixture& OptionFile() {
    static const Fixture fixture = [] {
        Fixture f;
        std::mt19937 random(Morvane::Testing::kOptionFileSeed);
        Morvane::Testing::WriteOptionFile(random, &f);
        for (int i = 0; i < kLookups; ++i) {
            f.order.push_back(
                std::uniform_int_distribution<uint32_t>(0, f.groups.size() - 1)(random));
        }
        return f;
    }();
    return fixture;
}

// ---------------------------------------------------------------- ours

void OursParse(benchmark::State& state) {
    const Fixture& f = OptionFile();
    Options options;
    for (auto _ : state) {
        if (!options.Parse(f.text.c_str(), false)) return state.SkipWithError("parse failed");
    }
    if (options.GroupCount() != f.groups.size()) state.SkipWithError("groups lost");
    state.SetBytesProcessed(int64_t(state.iterations() * f.text.size()));
}

void OursLookup(benchmark::State& state) {
    const Fixture& f = OptionFile();
    Options options;
    options.Parse(f.text.c_str(), false);
    for (auto _ : state) {
        uint64_t sum = 0;
        for (uint32_t i : f.order) {
            uint32_t value = 0;
            if (!GroupGetUInt(options.FindGroup(f.groups[i].c_str()), f.keys[i].c_str(), &value, 0))
                return state.SkipWithError("key not found");
            sum += value;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kLookups);
}

// ---------------------------------------------------------------- inih

using Store = std::unordered_map<std::string, std::unordered_map<std::string, std::string>>;

int Keep(void* user, const char* section, const char* name, const char* value) {
    (*static_cast<Store*>(user))[section][name] = value;
    return 1;
}

void InihParse(benchmark::State& state) {
    const Fixture& f = OptionFile();
    Store store;
    for (auto _ : state) {
        store.clear();
        if (ini_parse_string(f.text.c_str(), Keep, &store) != 0)
            return state.SkipWithError("parse failed");
    }
    if (store.size() != f.groups.size()) state.SkipWithError("groups lost");
    state.SetBytesProcessed(int64_t(state.iterations() * f.text.size()));
}

void InihLookup(benchmark::State& state) {
    const Fixture& f = OptionFile();
    Store store;
    ini_parse_string(f.text.c_str(), Keep, &store);
    for (auto _ : state) {
        uint64_t sum = 0;
        for (uint32_t i : f.order) {
            auto group = store.find(f.groups[i]);
            if (group == store.end()) return state.SkipWithError("group not found");
            auto key = group->second.find(f.keys[i]);
            if (key == group->second.end()) return state.SkipWithError("key not found");
            sum += strtoul(key->second.c_str(), nullptr, 10);
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kLookups);
}

void Register() {
    for (auto* b : {benchmark::RegisterBenchmark("ours/Parse1MB", OursParse),
                    benchmark::RegisterBenchmark("inih/Parse1MB", InihParse),
                    benchmark::RegisterBenchmark("ours/Lookup10000", OursLookup),
                    benchmark::RegisterBenchmark("inih/Lookup10000", InihLookup)})
        b->Unit(benchmark::kMillisecond)->MinTime(0.2)->Repetitions(6);
}

}  // namespace

int main(int argc, char** argv) {
    Register();
    return Morvane::Testing::RunComparison(argc, argv);
}
