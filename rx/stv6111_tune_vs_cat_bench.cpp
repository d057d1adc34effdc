// What one Vorna tuner programming costs with the control word read back
// straight from its field, beside the same register writes followed by the
// shell's "cat" of that field in a child process, as the tuner's original
// sequence did; and what one Kelvra acquisition pass in NCR_LOCK costs on the
// simulated demodulator beside plain reads of the same input files. The
// programming's echo goes to /dev/null on both sides.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "board/event_args.h"
#include "board/event_codes.h"
#include "board/field_port.h"
#include "foundation/core/string.h"
#include "foundation/net/os_utils.h"
#include "foundation/testing/bench_compare.h"
#include "foundation/testing/test_support.h"
#include "platform/sim/sim_board.h"
#include "rx/dvbs2/kelvra_rx_ctrl.h"
#include "rx/rx_test_support.h"
#include "rx/sim_stv0900.h"
#include "rx/sim_stv6111.h"
#include "rx/stb6100_ctrl.h"
#include "rx/stv6111_ctrl.h"

namespace {

using Morvane::Testing::RxBoard;

// Standard output to /dev/null while it lives.
class QuietStdout {
  public:
    QuietStdout() {
        std::fflush(stdout);
        m_saved = dup(1);
        int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
        dup2(null, 1);
        close(null);
    }
    ~QuietStdout() {
        std::fflush(stdout);
        dup2(m_saved, 1);
        close(m_saved);
    }

  private:
    int m_saved;
};

struct TunerWorld {
    TunerWorld() : device(nullptr, DEV_RX1_STV6111, 6) {
        Morvane::Sim::CreateRoot(root.Dir(), 160, 1, nullptr);
        SetTraceHooks([](const char*, va_list) { return 0; },
                      [](int, const char*, va_list) { return 0; });
        port.AddChip(&chip);
        Morvane::SetFieldPort(&port);
        device.Create(&options);
        device.RegisterEvents();
        device.Configure();
    }
    ~TunerWorld() { Morvane::SetFieldPort(nullptr); }
    Morvane::EventArgs::StvTuneRequest Request() const {
        Morvane::EventArgs::StvTuneRequest request;
        request.m_rx_frequency = 1200000000;
        request.m_symbol_rate = 2000000;
        std::strcpy(request.m_standard, "dvbs2");
        request.m_rolloff = 0.2f;
        return request;
    }
    Morvane::Testing::TempSysRoot root;
    Morvane::SimStv6111Chip chip;
    Morvane::ChipFieldPort port;
    Options options;
    Morvane::Stv6111Device device;
};

void OursTune(benchmark::State& state) {
    TunerWorld world;
    QuietStdout quiet;
    for (auto _ : state) {
        auto request = world.Request();
        world.device.HandleEvent(E_Event_ProgramStvTuner, &request);
        benchmark::DoNotOptimize(request.m_result);
    }
}

void PeerTune(benchmark::State& state) {
    TunerWorld world;
    QuietStdout quiet;
    Morvane::Stv6111Config* config = world.device.Config();
    // The fixed command with the board path placed under the root, as the
    // original's shell would need it here.
    const Morvane::string command(
        ("cat " + world.root.Dir() + "/proc/stv6111/rx1/RSTV6111_CTRL1").c_str());
    for (auto _ : state) {
        config->Init();
        config->ProgramPll(354, 174760, 6, 255, 4);
        Morvane::string output;
        benchmark::DoNotOptimize(RunShellCommand(command, output));
    }
}

struct PassWorld {
    PassWorld() {
        Morvane::Sim::CreateRoot(root.Dir(), 133, 1, nullptr);
        SetTraceHooks([](const char*, va_list) { return 0; },
                      [](int, const char*, va_list) { return 0; });
        Morvane::SetBoardWait([](uint32_t) {});
        Morvane::SetBoardWaitUs([](uint32_t) {});
        port.AddChip(&chip);
        Morvane::SetFieldPort(&port);
        Morvane::SetStv0900Chip(&chip);
        board = std::make_unique<RxBoard>(4, false);
        BoardCtrl::SetDeviceCreator(DEV_RX1_STV0900, &Morvane::CreateStv0900Device);
        BoardCtrl::SetDeviceCreator(DEV_RX1_STB6100, &Morvane::CreateStb6100Device);
        Morvane::RxDevice::SetFamilySlot(4, &Morvane::CreateKelvraRxCtrl,
                                         &Morvane::CreateKelvraRxConfig);
        board->Start();
        board->m_board->GetDevice(DEV_RX1_RXCTRL)->Reload(&board->m_options);
        for (int i = 0; i < 8; ++i) Tick();
    }
    ~PassWorld() {
        board.reset();
        Morvane::SetStv0900Chip(nullptr);
        Morvane::SetFieldPort(nullptr);
        Morvane::SetBoardWait(nullptr);
        Morvane::SetBoardWaitUs(nullptr);
    }
    void Tick() { board->Send(E_Event_CheckAcqStatus, DEV_RX1_RXCTRL, nullptr); }
    Morvane::KelvraDvbs2RxCtrl& Ctrl() {
        return *static_cast<Morvane::KelvraDvbs2RxCtrl*>(
            board->m_board->GetDevice(DEV_RX1_RXCTRL)->Control());
    }
    Morvane::Testing::TempSysRoot root;
    Morvane::SimStv0900Chip chip;
    Morvane::ChipFieldPort port;
    std::unique_ptr<RxBoard> board;
};

void OursPass(benchmark::State& state) {
    PassWorld world;
    if (world.Ctrl().m_acq_state != Morvane::Dvbs2RxCtrl::NCR_LOCK) {
        state.SkipWithError("no lock on the simulated chip");
        return;
    }
    for (auto _ : state) {
        world.Tick();
        benchmark::DoNotOptimize(world.Ctrl().m_network_lock);
    }
}

uint64_t ReadNumber(const std::string& path) {
    unsigned long value = 0;
    FILE* file = std::fopen(path.c_str(), "re");
    if (file) {
        benchmark::DoNotOptimize(std::fscanf(file, "%lu", &value));
        std::fclose(file);
    }
    return value;
}

// The same files the pass reads: the reset line, the outbound switch (for the
// PL lock, read twice, and the NCR lock), the SNR, then the detector written.
void PlainPass(benchmark::State& state) {
    PassWorld world;
    const std::string dir = world.root.Dir();
    const std::string reset = dir + "/proc/fpga/pci/brd-ctrl/common-control/stv-resetb";
    const std::string outbound = dir + "/var/lib/simboard/outbound/rx1";
    const std::string snr = dir + "/var/lib/simboard/demod/rx1/snr-tenths";
    const std::string detector = dir + "/proc/fpga/pci/brd-ctrl/ext-pwr-det";
    for (auto _ : state) {
        uint64_t sum = ReadNumber(reset);
        for (int i = 0; i < 4; ++i) sum += ReadNumber(reset) + ReadNumber(outbound);
        sum += ReadNumber(snr);
        FILE* file = std::fopen(detector.c_str(), "we");
        if (file) {
            std::fprintf(file, "%lu", static_cast<unsigned long>(sum & 0xFFF));
            std::fclose(file);
        }
        benchmark::DoNotOptimize(sum);
    }
}

void Register() {
    for (auto* b : {benchmark::RegisterBenchmark("ours/Stv6111Tune", OursTune),
                    benchmark::RegisterBenchmark("peer/Stv6111Tune", PeerTune),
                    benchmark::RegisterBenchmark("ours/KelvraPass", OursPass),
                    benchmark::RegisterBenchmark("plain/KelvraPass", PlainPass)})
        b->MinTime(0.1)->Repetitions(6);
}

}  // namespace

int main(int argc, char** argv) {
    Register();
    return Morvane::Testing::RunComparison(argc, argv);
}
