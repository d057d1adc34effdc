// The classifier's decision tree beside a linear first-match scan of the
// same rules over the same packets: per packet for 8, 32 and 126 rules (the
// growth with the rule count), and the build of 126 rules, whose node count
// and hash entries are reported as counters.
//
// The rules are what an operator writes: service rules on a protocol with
// destination port lists and a source prefix, a few filter rules of both
// actions. The linear side loads the same rule groups and checks each rule's
// fields through the same field processors, in rule order, with the same
// filter and service semantics; it builds nothing.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "foundation/core/mssg_buf.h"
#include "foundation/options/group.h"
#include "foundation/options/options.h"
#include "foundation/testing/bench_compare.h"
#include "foundation/testing/test_support.h"
#include "qos/classify/classifier.h"
#include "qos/testing/classify_packets.h"

namespace {

using namespace Morvane;
using ClassifyTesting::Ipv4Fields;
using ClassifyTesting::SetGroup;

// The generator has a constant seed, so calls with the same count produce the same groups, and
// both sides of a comparison see equal rules although each benchmark fills its own Options. Adding
// or removing a draw shifts the choices made after it.
void MakeRules(Options& options, int count) {
    std::mt19937 rng(7);
    // Integer division: 8 rules give 1 filter and 7 service rules, 32 give 4 and 28. Filters take
    // the lowest i, and each name is numbered from 1 without gaps, since Linear stops a prefix at
    // the first number it cannot find.
    const int filters = count / 8;
    SetGroup(options, "QOS", {{"default_allow", "1"}});
    for (int i = 0; i < count; ++i) {
        const bool filter = i < filters;
        const std::string name = filter ? "FILTER_RULE_" + std::to_string(i + 1)
                                        : "RULE_" + std::to_string(i - filters + 1);
        // Rules start 20 ports apart and cover 6 ports each, so no port belongs to two rules: i =
        // 3 takes 160 and 165-169, and i = 4 starts at 180.
        const uint32_t port = 100 + 20 * static_cast<uint32_t>(i);
        ClassifyTesting::Keys keys = {
            {"PROTOCOL", rng() % 3 ? "EQUAL 6" : "EQUAL 17"},
            {"DEST_PORT", "EQUAL " + std::to_string(port) + "," + std::to_string(port + 5) + "-" +
                              std::to_string(port + 9)}};
        if (rng() % 2) {
            keys.push_back(
                {"SOURCE_IP_ADDR", "EQUAL 10." + std::to_string(rng() % 4) + ".0.0 255.255.0.0"});
        }
        if (filter) {
            keys.push_back({"allow", rng() % 2 ? "1" : "0"});
        } else {
            // Levels cycle through 1 to 31 (i = 30 gives 31, i = 31 gives 1 again), which keeps
            // them within the SERVICE_LEVEL groups defined below.
            keys.push_back({"service_level", std::to_string(1 + i % 31)});
        }
        SetGroup(options, name, keys);
    }
    for (int level = 1; level < 32; ++level) {
        SetGroup(options, "SERVICE_LEVEL_" + std::to_string(level),
                 {{"service_level_id", std::to_string(level)}});
    }
}

// The caller owns the returned buffers and has to release each one. The benchmarks index them with
// a mask of 255, so the count of 256 and that mask must change together.
std::vector<MssgBuf*> MakePackets(int rules) {
    std::mt19937 rng(11);
    std::vector<MssgBuf*> packets;
    for (int i = 0; i < 256; ++i) {
        Ipv4Fields f;
        f.protocol = rng() % 3 ? 6 : 17;
        // The second octet runs from 0 to 4 but rules use only 0 to 3, so a 10.4.x.x packet fails
        // every rule that has a source prefix.
        f.src = 0x0A000000 | (rng() % 5) << 16 | (rng() & 0xFFFF);
        // The range reaches beyond the last rule so that some packets match nothing: 8 rules end
        // at port 249, while packets go up to 299.
        f.dport = static_cast<uint16_t>(100 + rng() % (20 * rules + 40));
        f.sport = static_cast<uint16_t>(1024 + rng() % 4000);
        packets.push_back(ClassifyTesting::Buffer(ClassifyTesting::Internal(f)));
    }
    return packets;
}

// The peer: every rule loaded the same way, checked in order.
class Linear {
  public:
    explicit Linear(Options& options) {
        // Filters are loaded first and so stand ahead of the service rules in m_rules. Classify
        // depends on this, because it returns at the first matching service rule.
        for (const char* prefix : {"FILTER_RULE", "RULE"}) {
            for (int i = 1; i <= 63; ++i) {
                Group* group =
                    options.FindGroup((std::string(prefix) + "_" + std::to_string(i)).c_str());
                if (group == nullptr) break;
                auto rule = std::make_unique<Rule>(false, prefix[0] == 'F', m_next++, kUndefined);
                if (rule->Reload(group)) m_rules.push_back(std::move(rule));
            }
        }
    }
    // A rule matches when every predicate it constrains holds, and a predicate holds when at least
    // one of its intervals contains the packet's value.
    static bool Matches(const Rule& rule, const MssgBuf* packet) {
        for (int p = 0; p < kPredicateCount; ++p) {
            const IntervalList& intervals = rule.GetIntervals(p);
            // No intervals means the rule leaves this field open, so it must not count as a
            // mismatch.
            if (intervals.empty()) continue;
            MssgProcessor* processor = GetProcessor(p, false);
            // A packet that cannot supply a constrained field does not match the rule.
            if (!processor->Extract(packet)) return false;
            bool inside = false;
            for (const IntervalIntf* interval : intervals) {
                if (processor->Evaluate(packet, *interval)) {
                    inside = true;
                    break;
                }
            }
            if (!inside) return false;
        }
        return true;
    }
    // -1 denied, else the service level (0 by default).
    int Classify(const MssgBuf* packet) const {
        // Set once an accept filter matches; from then on a matching deny filter is ignored.
        // Accept then deny goes on to the service rules, while deny then accept returns -1 at the
        // deny.
        bool accepted = false;
        for (const auto& rule : m_rules) {
            if (!Matches(*rule, packet)) continue;
            if (!rule->IsFilter()) return rule->GetServiceLevel();
            if (rule->GetAction() == kAccept) {
                accepted = true;
            } else if (!accepted) {
                return -1;
            }
        }
        // Reached when no service rule matched, with or without an accept. This agrees with the
        // default_allow of 1 set in MakeRules.
        return 0;
    }

  private:
    std::vector<std::unique_ptr<Rule>> m_rules;
    int32_t m_next = 1;
};

// Counts the node itself plus, recursively, the subtrees it owns. Children held through entries
// that are not owned are skipped, so a subtree linked from elsewhere is not counted again there.
uint32_t CountNodes(const RuleSetTree& node) {
    uint32_t count = 1;
    for (const auto& [range, entry] : node.GetChildren()) {
        if (entry.owned) count += CountNodes(*entry.child);
    }
    return count;
}

void OursPacket(benchmark::State& state) {
    const int rules = static_cast<int>(state.range(0));
    Options options;
    MakeRules(options, rules);
    DTClassifier classifier(false);
    // After SkipWithError the timed loop runs no iterations, but the function continues, so the
    // packets are still created and released.
    if (!classifier.Reload(&options)) state.SkipWithError("reload failed");
    std::vector<MssgBuf*> packets = MakePackets(rules);
    size_t at = 0;
    for (auto _ : state) {
        // The index wraps from 255 to 0 without a branch, and DoNotOptimize keeps the call from
        // being dropped as unused.
        benchmark::DoNotOptimize(classifier.Classify(packets[at++ & 255]));
    }
    for (MssgBuf* p : packets) MssgBuf::Release(p, "test");
}

void LinearPacket(benchmark::State& state) {
    const int rules = static_cast<int>(state.range(0));
    Options options;
    MakeRules(options, rules);
    Linear linear(options);
    std::vector<MssgBuf*> packets = MakePackets(rules);
    size_t at = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(linear.Classify(packets[at++ & 255]));
    }
    for (MssgBuf* p : packets) MssgBuf::Release(p, "test");
}

void OursBuild(benchmark::State& state) {
    Options options;
    MakeRules(options, 126);
    uint32_t nodes = 0, hash = 0;
    for (auto _ : state) {
        // The entry count is static, not per classifier, so the table's share is taken as a
        // difference around the build, read while the classifier is still alive.
        const uint32_t before = RuleSetTree::HashEntryCount();
        auto classifier = std::make_unique<DTClassifier>(false);
        classifier->Reload(&options);
        nodes = CountNodes(classifier->GetTree());
        hash = RuleSetTree::HashEntryCount() - before;
        benchmark::DoNotOptimize(classifier.get());
    }
    // The counters hold the values of the last iteration.
    state.counters["nodes"] = nodes;
    state.counters["hash_entries"] = hash;
}

void LinearBuild(benchmark::State& state) {
    Options options;
    MakeRules(options, 126);
    for (auto _ : state) {
        // The object is destroyed at the end of each iteration, so the measured time covers
        // loading the rules and freeing them.
        Linear linear(options);
        benchmark::DoNotOptimize(&linear);
    }
}

void Register() {
    // Both sides share the name after the slash and the same settings; Arg passes the rule count
    // that the benchmarks read as state.range(0).
    for (int64_t rules : {8, 32, 126}) {
        const std::string what = "Packet" + std::to_string(rules) + "Rules";
        for (auto* b : {benchmark::RegisterBenchmark(("ours/" + what).c_str(), OursPacket),
                        benchmark::RegisterBenchmark(("linear/" + what).c_str(), LinearPacket)})
            b->Arg(rules)->MinTime(0.2)->Repetitions(3);
    }
    for (auto* b : {benchmark::RegisterBenchmark("ours/Build126Rules", OursBuild),
                    benchmark::RegisterBenchmark("linear/Build126Rules", LinearBuild)})
        b->MinTime(0.5)->Repetitions(3);
}

}  // namespace

int main(int argc, char** argv) {
    Testing::SilenceTraces();
    // Benchmarks are registered at run time here, so this must come before the run.
    Register();
    return Testing::RunComparison(argc, argv);
}
