// The FIPS gate's reading of the option file beside inih on the same texts:
// the simulated board's small option file, the same with [FIPS] last behind
// 60 groups, and the option store's 1 MB file with [FIPS] appended. Both
// answer whether [FIPS] sets on to 1; inih cannot stop early, so its handler
// only notes the first answer.
#include <ini.h>

#include <cstring>
#include <random>
#include <string>

#include "foundation/options/options_bench_fixture.h"
#include "foundation/testing/bench_compare.h"
#include "tools/diag/fips_gate.h"

namespace {

const std::string& SmallFile() {
    static const std::string text =
        "[FIPS]\non = 1\n[SECURITY]\nlocaltelnet_only = 1\n[CONSOLE]\nlisten_port = 2323\n";
    return text;
}

const std::string& GroupsFile() {
    static const std::string text = [] {
        std::string t;
        for (int g = 0; g < 60; ++g) {
            t += "[GROUP_" + std::to_string(g) + "]\n";
            for (int k = 0; k < 10; ++k)
                t += "  key_" + std::to_string(k) + " = value " + std::to_string(g * k) + "\n";
        }
        return t + "[FIPS]\non = 1\n";
    }();
    return text;
}

const std::string& LargeFile() {
    static const std::string text = [] {
        Morvane::Testing::OptionFileText f;
        std::mt19937 random(Morvane::Testing::kOptionFileSeed);
        Morvane::Testing::WriteOptionFile(random, &f);
        return f.text + "[FIPS]\non = 1\n";
    }();
    return text;
}

void Ours(benchmark::State& state, const std::string& (*file)()) {
    const std::string& text = file();
    for (auto _ : state) {
        bool fips = Morvane::Diag::ParseOptions(text.data(), text.size());
        benchmark::DoNotOptimize(fips);
        if (!fips) return state.SkipWithError("FIPS mode not seen");
    }
    state.SetBytesProcessed(int64_t(state.iterations() * text.size()));
}

struct Answer {
    bool seen = false;
    bool fips = false;
};

int Note(void* user, const char* section, const char* name, const char* value) {
    Answer& answer = *static_cast<Answer*>(user);
    if (!answer.seen && strcmp(section, "FIPS") == 0 && strcmp(name, "on") == 0) {
        answer.seen = true;
        answer.fips = value[0] == '1';
    }
    return 1;
}

void Inih(benchmark::State& state, const std::string& (*file)()) {
    const std::string& text = file();
    for (auto _ : state) {
        Answer answer;
        ini_parse_string(text.c_str(), Note, &answer);
        benchmark::DoNotOptimize(answer.fips);
        if (!answer.fips) return state.SkipWithError("FIPS mode not seen");
    }
    state.SetBytesProcessed(int64_t(state.iterations() * text.size()));
}

void Register() {
    struct Case {
        const char* m_name;
        const std::string& (*m_file)();
    };
    for (const Case& c : {Case{"Small", &SmallFile}, Case{"FipsLast60Groups", &GroupsFile},
                          Case{"FipsLast1MB", &LargeFile}}) {
        for (auto* b : {benchmark::RegisterBenchmark((std::string("ours/") + c.m_name).c_str(),
                                                     Ours, c.m_file),
                        benchmark::RegisterBenchmark((std::string("inih/") + c.m_name).c_str(),
                                                     Inih, c.m_file)})
            b->MinTime(0.2)->Repetitions(5);
    }
}

}  // namespace

int main(int argc, char** argv) {
    Register();
    return Morvane::Testing::RunComparison(argc, argv);
}
