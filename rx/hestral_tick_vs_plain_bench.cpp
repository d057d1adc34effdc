// What the soft processor's one-second tick costs (two MODCOD counter files
// read raw and the heartbeat field read through the field port) beside plain
// reads of the same three files, and what one ACM monitor pass costs (an
// operating-SNR event to the facade per MODCOD, through the board's delivery)
// beside a plain loop over the same thresholds.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>

#include "foundation/testing/bench_compare.h"
#include "foundation/testing/test_support.h"
#include "platform/sim/sim_board.h"
#include "rx/hestral_ctrl.h"
#include "rx/rx_test_support.h"

namespace {

using Morvane::Testing::RxBoard;
using Morvane::Testing::TheNeighbours;

constexpr const char* kDir = "/proc/fpga/dvbs2/rx1/";

struct HestralWorld {
    HestralWorld() {
        Morvane::Sim::CreateRoot(root.Dir(), 160, 1, nullptr);
        SetTraceHooks([](const char*, va_list) { return 0; },
                      [](int, const char*, va_list) { return 0; });
        board = std::make_unique<RxBoard>(6, false);
        BoardCtrl::SetDeviceCreator(DEV_RX1_HESTRAL, &Morvane::CreateHestralDevice);
        board->Start();
        auto* device = static_cast<Morvane::HestralDevice*>(board->m_board->GetDevice(36));
        ctrl = device->Controller();
        ctrl->Reload(&board->m_options);
        ctrl->m_loaded = true;
    }
    Morvane::Testing::TempSysRoot root;
    std::unique_ptr<RxBoard> board;
    Morvane::HestralCtrl* ctrl = nullptr;
};

void OursTick(benchmark::State& state) {
    HestralWorld world;
    for (auto _ : state) {
        world.ctrl->m_tick = 0;  // every tick a polling one
        world.ctrl->m_poll_index = 0;
        world.ctrl->OnTick();
        benchmark::DoNotOptimize(world.ctrl->m_crc8_latest[1]);
    }
}

void PlainTick(benchmark::State& state) {
    HestralWorld world;
    const std::string dir = world.root.Dir() + kDir;
    const std::string files[] = {dir + "hestral/mc/mc_0", dir + "hestral/mc/mc_1"};
    const std::string scratch = dir + "hestral/stats/scratch";
    uint8_t bytes[20];
    for (auto _ : state) {
        for (const std::string& name : files) {
            FILE* file = std::fopen(name.c_str(), "re");
            if (file) {
                benchmark::DoNotOptimize(std::fread(bytes, 1, sizeof bytes, file));
                std::fclose(file);
            }
        }
        unsigned long word = 0;
        FILE* file = std::fopen(scratch.c_str(), "re");
        if (file) {
            benchmark::DoNotOptimize(std::fscanf(file, "%lu", &word));
            std::fclose(file);
        }
        benchmark::DoNotOptimize(word);
    }
}

struct AcmWorld {
    AcmWorld() {
        board = std::make_unique<RxBoard>(6, false);
        board->Start();
        ctrl = board->Ctrl(DEV_RX1_RXCTRL);
        ctrl->m_acm = true;
        ctrl->m_highest_modcod = 27;
        ctrl->m_one_sided_peak_err = 20;
        for (int32_t i = 0; i < 28; ++i) TheNeighbours().m_thresholds[i] = 100 * i - 250;
    }
    std::unique_ptr<RxBoard> board;
    Morvane::Testing::TestRxCtrl* ctrl = nullptr;
};

void OursAcm(benchmark::State& state) {
    AcmWorld world;
    int32_t snr = 1200;
    for (auto _ : state) {
        world.ctrl->m_active_modcods = 0;  // a changed bitmap each pass
        world.ctrl->OnMonitorAcm(snr);
        TheNeighbours().m_log.clear();
        world.ctrl->m_maps.clear();
        benchmark::DoNotOptimize(world.ctrl->m_active_modcods);
    }
}

void PlainAcm(benchmark::State& state) {
    int32_t thresholds[28];
    for (int32_t i = 0; i < 28; ++i) thresholds[i] = 100 * i - 250;
    benchmark::DoNotOptimize(thresholds);
    int32_t snr = 1200, margin = 20;
    for (auto _ : state) {
        uint32_t bitmap = 0;
        for (uint32_t i = 0; i <= 27; ++i) {
            if (snr > thresholds[i] + margin && i != 10 && i != 16 && i != 22 && i <= 22)
                bitmap |= 1u << i;
        }
        benchmark::DoNotOptimize(bitmap);
    }
}

void Register() {
    for (auto* b : {benchmark::RegisterBenchmark("ours/HestralTick", OursTick),
                    benchmark::RegisterBenchmark("plain/HestralTick", PlainTick),
                    benchmark::RegisterBenchmark("ours/MonitorAcm", OursAcm),
                    benchmark::RegisterBenchmark("plain/MonitorAcm", PlainAcm)})
        b->MinTime(0.1)->Repetitions(6);
}

}  // namespace

int main(int argc, char** argv) {
    Register();
    return Morvane::Testing::RunComparison(argc, argv);
}
