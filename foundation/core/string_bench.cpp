// Morvane::string beside std::string on the jobs the program does most: copying
// and assigning handles, and formatting texts.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "foundation/core/string.h"

namespace {

// Long enough that std::string cannot keep it in its small buffer.
constexpr const char kText[] = "/etc/morvane/talvor/options/link-parameters.opt";

// The copy's destruction falls inside the timed loop, so an iteration costs one count up and one
// count down with no text touched.
void BM_MorvaneStringCopy(benchmark::State& state) {
    Morvane::string source(kText);
    for (auto _ : state) {
        Morvane::string copy(source);
        benchmark::DoNotOptimize(copy);
    }
}
BENCHMARK(BM_MorvaneStringCopy);

// The 47 characters do not fit the small buffer, so each iteration pays for an allocation, a
// character copy and a free.
void BM_StdStringCopy(benchmark::State& state) {
    std::string source(kText);
    for (auto _ : state) {
        std::string copy(source);
        benchmark::DoNotOptimize(copy);
    }
}
BENCHMARK(BM_StdStringCopy);

void BM_MorvaneStringAssign(benchmark::State& state) {
    Morvane::string a(kText);
    Morvane::string b("other text of some length, also past the small size");
    Morvane::string target;
    for (auto _ : state) {
        // Alternating a and b makes each assignment replace a different text. Both sources outlive
        // the loop, so dropping the target's old share never frees a representation here.
        target = a;
        benchmark::DoNotOptimize(target);
        target = b;
        benchmark::DoNotOptimize(target);
    }
}
BENCHMARK(BM_MorvaneStringAssign);

void BM_StdStringAssign(benchmark::State& state) {
    std::string a(kText);
    std::string b("other text of some length, also past the small size");
    std::string target;
    for (auto _ : state) {
        // Once target's buffer has grown to hold the longer text it is reused, so this settles
        // into copying characters without allocating.
        target = a;
        benchmark::DoNotOptimize(target);
        target = b;
        benchmark::DoNotOptimize(target);
    }
}
BENCHMARK(BM_StdStringAssign);

// A copy that is then changed: the cost of copy before write.
void BM_MorvaneStringCopyAndAppend(benchmark::State& state) {
    Morvane::string source(kText);
    for (auto _ : state) {
        Morvane::string copy(source);
        // source still shares the representation at this point, so the append has to build a
        // private text first. source stays unchanged, and the next iteration starts from the same
        // state.
        copy.Append(".bak");
        benchmark::DoNotOptimize(copy);
    }
}
BENCHMARK(BM_MorvaneStringCopyAndAppend);

void BM_StdStringCopyAndAppend(benchmark::State& state) {
    std::string source(kText);
    for (auto _ : state) {
        std::string copy(source);
        copy.append(".bak");
        benchmark::DoNotOptimize(copy);
    }
}
BENCHMARK(BM_StdStringCopyAndAppend);

// The arguments of the format benchmarks, hidden from the compiler so it cannot
// work out snprintf's result at build time.
struct FormatArgs {
    const char* name = "eth0";
    unsigned rx = 123456u;
    unsigned tx = 654321u;
    int link_state = 3;
};

// DoNotOptimize takes each member by reference, which makes the compiler assume that its value may
// have changed.
FormatArgs OpaqueArgs() {
    FormatArgs args;
    benchmark::DoNotOptimize(args.name);
    benchmark::DoNotOptimize(args.rx);
    benchmark::DoNotOptimize(args.tx);
    benchmark::DoNotOptimize(args.link_state);
    return args;
}

void BM_MorvaneStringFormat(benchmark::State& state) {
    FormatArgs a = OpaqueArgs();
    for (auto _ : state) {
        Morvane::string s =
            Morvane::string::Format("%s: rx %u tx %u state %d", a.name, a.rx, a.tx, a.link_state);
        benchmark::DoNotOptimize(s);
    }
}
BENCHMARK(BM_MorvaneStringFormat);

// std::string has no printf of its own: measure, size, then format, as the
// usual helper does.
std::string StdFormat(const char* name, unsigned rx, unsigned tx, int state) {
    const char* format = "%s: rx %u tx %u state %d";
    // The result leaves out the NUL. The usual arguments give "eth0: rx 123456 tx 654321 state 3",
    // so n is 33 and the second call is told of 34 bytes, the last being the string's own
    // terminator.
    int n = snprintf(nullptr, 0, format, name, rx, tx, state);
    std::string s(static_cast<size_t>(n), '\0');
    snprintf(s.data(), s.size() + 1, format, name, rx, tx, state);
    return s;
}

void BM_StdStringFormat(benchmark::State& state) {
    FormatArgs a = OpaqueArgs();
    for (auto _ : state) {
        std::string s = StdFormat(a.name, a.rx, a.tx, a.link_state);
        benchmark::DoNotOptimize(s);
    }
}
BENCHMARK(BM_StdStringFormat);

void BM_MorvaneStringAppendFormat(benchmark::State& state) {
    for (auto _ : state) {
        // Starting from an empty string in each iteration keeps the cost of growth in the
        // measurement: the 32 items come to 86 characters.
        Morvane::string s;
        for (int i = 0; i < 32; ++i) {
            int item = i;
            benchmark::DoNotOptimize(item);
            s.AppendFormat("%d,", item);
        }
        benchmark::DoNotOptimize(s);
    }
}
BENCHMARK(BM_MorvaneStringAppendFormat);

void BM_StdStringAppendFormat(benchmark::State& state) {
    for (auto _ : state) {
        std::string s;
        // The longest int with its comma, "-2147483648,", needs 13 bytes with the NUL, so n never
        // exceeds what was really written to item.
        char item[16];
        for (int i = 0; i < 32; ++i) {
            int value = i;
            benchmark::DoNotOptimize(value);
            int n = snprintf(item, sizeof(item), "%d,", value);
            s.append(item, static_cast<size_t>(n));
        }
        benchmark::DoNotOptimize(s);
    }
}
BENCHMARK(BM_StdStringAppendFormat);

}  // namespace
