// What the modulator's and the synthesizer's programming cost on simulated
// roots: the ADRF6755's Init on a Vorna root (its revision read and 32
// register writes through the field port) and one MAX2150 programming on a
// Yltra root (the words computed, traced and written four times to the port,
// its pauses not waited), each beside as many plain open-write-close cycles of
// the same fields.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "board/board_test_support.h"
#include "board/board_wait.h"
#include "board/device_ids.h"
#include "foundation/testing/bench_compare.h"
#include "foundation/testing/test_support.h"
#include "platform/sim/sim_board.h"
#include "tx/adrf/adrf6755_ctrl.h"
#include "tx/synth/max2150_ctrl.h"

namespace {

// A simulated root of the model, traces silenced, no pause waited; the
// fields one run writes, as root paths in their order.
struct World {
    explicit World(int model) {
        Morvane::Sim::CreateRoot(root.Dir(), model, 1, nullptr);
        Morvane::Testing::SilenceTraces();
        Morvane::SetBoardWaitUs([](uint32_t) {});
    }
    ~World() { Morvane::SetBoardWaitUs(nullptr); }
    void Keep(std::vector<Morvane::Testing::FieldWrite> log) {
        for (const auto& write : log) writes.push_back(root.Dir() + write.m_path);
    }
    Morvane::Testing::TempSysRoot root;
    std::vector<std::string> writes;
};

struct AdrfWorld : World {
    AdrfWorld() : World(160) {
        ctrl.SetConfig(&config);
        Morvane::Testing::RecordingFieldPort port;
        ctrl.Init();
        Keep(port.Take());
    }
    Morvane::VornaAdrf6755Config config;
    Morvane::Adrf6755Ctrl ctrl{nullptr, DEV_TX_ADRF6755};
};

struct SynthWorld : World {
    SynthWorld() : World(104) {
        ctrl.SetConfig(&config);
        Morvane::Testing::RecordingFieldPort port;
        ctrl.Program(1234567890);
        Keep(port.Take());
    }
    Morvane::YltraMax2150Config config;
    Morvane::Max2150Ctrl ctrl{nullptr, DEV_TX_SYNTH};
};

void PlainWrites(const std::vector<std::string>& paths, uint32_t& value) {
    for (const std::string& path : paths) {
        FILE* file = std::fopen(path.c_str(), "we");
        if (file) {
            std::fprintf(file, "%u", ++value & 0xFF);
            std::fclose(file);
        }
    }
}

void OursAdrfInit(benchmark::State& state) {
    AdrfWorld world;
    for (auto _ : state) {
        world.ctrl.Init();
        benchmark::DoNotOptimize(world.ctrl.IsInitialised());
    }
    state.counters["writes"] = static_cast<double>(world.writes.size());
}

void PlainAdrfInit(benchmark::State& state) {
    AdrfWorld world;
    uint32_t value = 0;
    for (auto _ : state) {
        PlainWrites(world.writes, value);
        benchmark::DoNotOptimize(value);
    }
    state.counters["writes"] = static_cast<double>(world.writes.size());
}

void OursSynth(benchmark::State& state) {
    SynthWorld world;
    uint32_t frequency = 1234567890;
    for (auto _ : state) {
        // A different frequency each time, so the words are computed afresh.
        benchmark::DoNotOptimize(world.ctrl.Program(frequency));
        frequency = frequency == 1234567890 ? 1500000000 : 1234567890;
    }
    state.counters["writes"] = static_cast<double>(world.writes.size());
}

void PlainSynth(benchmark::State& state) {
    SynthWorld world;
    uint32_t value = 0;
    for (auto _ : state) {
        PlainWrites(world.writes, value);
        benchmark::DoNotOptimize(value);
    }
    state.counters["writes"] = static_cast<double>(world.writes.size());
}

void Register() {
    for (auto* b : {benchmark::RegisterBenchmark("ours/adrf6755_init", OursAdrfInit),
                    benchmark::RegisterBenchmark("plain/adrf6755_init", PlainAdrfInit),
                    benchmark::RegisterBenchmark("ours/max2150_program", OursSynth),
                    benchmark::RegisterBenchmark("plain/max2150_program", PlainSynth)})
        b->MinTime(0.1)->Repetitions(6);
}

}  // namespace

int main(int argc, char** argv) {
    Register();
    return Morvane::Testing::RunComparison(argc, argv);
}
