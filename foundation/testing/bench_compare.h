#pragma once

// The main of a benchmark program that times our code beside another library
// doing the same work, and ends with the ratio of the two per case.
//
// Benchmarks are named "<side>/<case>": sides whose name begins with "ours"
// are this code base, any other side is a peer. The console shows every run;
// at the end every (ours, peer) pair that measured the same case gets one
// line with both CPU times per iteration and the ratio ours/peer: below 1
// ours is faster. CPU time (user and system, so the system calls of a loop
// count) rather than real time, since a busy machine stretches real time by
// whatever else it runs; with repetitions the fastest repetition of each side
// counts, the figure least disturbed. Header-only: this folder is not a
// library.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace Morvane::Testing {

class RatioReporter : public benchmark::ConsoleReporter {
  public:
    RatioReporter() : ConsoleReporter(OO_Tabular) {}

    void ReportRuns(const std::vector<Run>& runs) override {
        std::vector<Run> shown;
        for (const Run& run : runs) {
            // The statistics over repetitions are left out: the fastest counts.
            if (run.run_type != Run::RT_Iteration) continue;
            shown.push_back(run);
            if (run.error_occurred || run.iterations == 0) continue;
            std::string name = run.run_name.function_name;
            if (!run.run_name.args.empty()) name += "/" + run.run_name.args;
            const size_t slash = name.find('/');
            if (slash == std::string::npos) continue;
            Case& c = m_cases[name.substr(slash + 1)];
            if (c.order == 0) c.order = ++m_next_order;
            const double ns = run.cpu_accumulated_time * 1e9 / double(run.iterations);
            auto [at, added] = c.ns.emplace(name.substr(0, slash), ns);
            if (!added && ns < at->second) at->second = ns;
        }
        if (!shown.empty()) ConsoleReporter::ReportRuns(shown);
    }

    // One line per pair, in the order the cases first ran.
    void PrintRatios() const {
        std::vector<std::pair<uint32_t, const std::string*>> order;
        for (const auto& [what, c] : m_cases) order.emplace_back(c.order, &what);
        std::sort(order.begin(), order.end());
        std::printf("\n%-40s %-22s %12s %12s %10s\n", "case", "ours vs peer", "ours", "peer",
                    "ours/peer");
        for (const auto& [n, what] : order) {
            const Case& c = m_cases.at(*what);
            for (const auto& [ours, ours_ns] : c.ns) {
                if (!IsOurs(ours)) continue;
                for (const auto& [peer, peer_ns] : c.ns) {
                    if (IsOurs(peer) || peer_ns <= 0) continue;
                    const std::string sides = ours + " vs " + peer;
                    std::printf("%-40s %-22s %12s %12s %10.2f\n", what->c_str(), sides.c_str(),
                                Time(ours_ns).c_str(), Time(peer_ns).c_str(), ours_ns / peer_ns);
                }
            }
        }
    }

  private:
    struct Case {
        uint32_t order = 0;
        std::map<std::string, double> ns;  // side -> fastest CPU ns per iteration
    };

    static bool IsOurs(const std::string& side) { return side.rfind("ours", 0) == 0; }

    static std::string Time(double ns) {
        char text[32];
        if (ns >= 1e6)
            std::snprintf(text, sizeof text, "%.2f ms", ns / 1e6);
        else if (ns >= 1e3)
            std::snprintf(text, sizeof text, "%.2f us", ns / 1e3);
        else
            std::snprintf(text, sizeof text, "%.1f ns", ns);
        return text;
    }

    std::map<std::string, Case> m_cases;
    uint32_t m_next_order = 0;
};

// For the program's main: runs the benchmarks the command line selects, then
// prints the ratios. Repetitions of all cases run in a random order, so that
// a burst of load elsewhere on the machine falls on both sides alike rather
// than on whichever happened to run at that moment; the command line may say
// otherwise.
inline int RunComparison(int argc, char** argv) {
    std::vector<char*> args(argv, argv + argc);
    char interleave[] = "--benchmark_enable_random_interleaving=true";
    args.insert(args.begin() + (argc > 0 ? 1 : 0), interleave);
    argc = static_cast<int>(args.size());
    argv = args.data();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatios();
    benchmark::Shutdown();
    return 0;
}

}  // namespace Morvane::Testing
