// What one Yltra receiver programming costs (InitReceiver on a simulated
// Yltra root: the soft demodulator's field writes and reads through the field
// port, and the events to the expansion blocks, PLL, tuner, soft processor
// and AGC devices through the board's delivery) beside as many plain
// open-write-close cycles of the same fields.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "board/board_test_support.h"
#include "foundation/testing/bench_compare.h"
#include "foundation/testing/test_support.h"
#include "platform/sim/sim_board.h"
#include "rx/dvbs2/yltra_rx_ctrl.h"
#include "rx/rx_test_support.h"

namespace {

using Morvane::Testing::RxBoard;
using Morvane::Testing::TheNeighbours;

struct YltraWorld {
    YltraWorld() {
        Morvane::Sim::CreateRoot(root.Dir(), 104, 1, nullptr);
        SetTraceHooks([](const char*, va_list) { return 0; },
                      [](int, const char*, va_list) { return 0; });
        Morvane::SetBoardWait([](uint32_t) {});
        board = std::make_unique<RxBoard>(1, false);
        Morvane::RxDevice::SetFamilySlot(1, &Morvane::CreateYltraRxCtrl,
                                         &Morvane::CreateYltraRxConfig);
        board->Start();
        board->m_board->GetDevice(DEV_RX1_RXCTRL)->Reload(&board->m_options);
        ctrl = static_cast<Morvane::YltraDvbs2RxCtrl*>(
            board->m_board->GetDevice(DEV_RX1_RXCTRL)->Control());
        // The fields one programming writes, in its order.
        Morvane::Testing::RecordingFieldPort port;
        ctrl->InitReceiver();
        for (const auto& write : port.Take()) writes.push_back(root.Dir() + write.m_path);
        TheNeighbours().Clear();
    }
    ~YltraWorld() { Morvane::SetBoardWait(nullptr); }
    Morvane::Testing::TempSysRoot root;
    std::unique_ptr<RxBoard> board;
    Morvane::YltraDvbs2RxCtrl* ctrl = nullptr;
    std::vector<std::string> writes;
};

void OursInit(benchmark::State& state) {
    YltraWorld world;
    for (auto _ : state) {
        world.ctrl->InitReceiver();
        TheNeighbours().Clear();
        benchmark::DoNotOptimize(world.ctrl->m_ground_delay);
    }
    state.counters["writes"] = static_cast<double>(world.writes.size());
}

void PlainWrites(benchmark::State& state) {
    YltraWorld world;
    uint32_t value = 0;
    for (auto _ : state) {
        for (const std::string& path : world.writes) {
            FILE* file = std::fopen(path.c_str(), "we");
            if (file) {
                std::fprintf(file, "%u", ++value & 0xFF);
                std::fclose(file);
            }
        }
        benchmark::DoNotOptimize(value);
    }
    state.counters["writes"] = static_cast<double>(world.writes.size());
}

void Register() {
    for (auto* b : {benchmark::RegisterBenchmark("ours/YltraInitReceiver", OursInit),
                    benchmark::RegisterBenchmark("plain/YltraInitReceiver", PlainWrites)})
        b->MinTime(0.1)->Repetitions(6);
}

}  // namespace

int main(int argc, char** argv) {
    Register();
    return Morvane::Testing::RunComparison(argc, argv);
}
