// The transmit driver beside the least work that does the same job:
//
// - one TDMA frame of 2048 slots with 300 of them this remote's, served
//   window by window by the burst writer, against building the same vectors
//   with a plain loop over the plan, both writing to the simulated node;
// - one SCPC frame through the driver (pull, queue-depth request, write,
//   release) against a plain write() of the same bytes to a pipe.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

#include "drivers/fpga/fpga_test_support.h"
#include "drivers/fpga/fpga_tx_test_support.h"
#include "drivers/fpga/tx_fpga_driver.h"
#include "foundation/core/byte_order.h"
#include "foundation/testing/test_support.h"
#include "platform/sim/sim_fpga_tx.h"
#include "uapi/fpga/fpga_if.h"

namespace {

using Morvane::TxFPGADriver;
using Morvane::OOB::timeplan_if;

constexpr uint32_t kSlots = 2048;
constexpr uint32_t kAssigned = 300;
constexpr uint32_t kFrameBytes = 64;

// 300 slots spread over the frame.
void FillPlan(timeplan_if* plan) {
    const uint8_t asked[3] = {plan->m_bytes[6], plan->m_bytes[7], plan->m_bytes[8]};
    plan->Clear();
    std::memcpy(plan->m_bytes + 6, asked, 3);
    plan->SetTotalSlots(kSlots);
    plan->SetAssignedSlots(kAssigned);
    for (uint32_t n = 0; n < kAssigned; ++n) {
        const uint32_t i = n * kSlots / kAssigned;
        plan->Entry(i)[1] = static_cast<uint8_t>(0x80 | (i >> 6));
        plan->Entry(i)[2] = static_cast<uint8_t>(i & 0x3f);
    }
}

struct TdmaBench {
    TdmaBench() {
        node = static_cast<Morvane::Sim::FpgaTdmaTxNode*>(bench.module.AddNode(
            "/dev/fpga-tx", std::make_unique<Morvane::Sim::FpgaTdmaTxNode>(1u << 30)));
        shim.m_endless = kFrameBytes;
    }
    Morvane::FpgaTesting::Bench bench;
    Morvane::Sim::FpgaTdmaTxNode* node;
    Morvane::Testing::FakeTxShim shim;
};

void BM_Tdma_RemoteWriteOfAFrame(benchmark::State& state) {
    Morvane::Testing::SilenceTraces();
    TdmaBench b;
    TxFPGADriver driver(TxFPGADriver::kTdma, &b.bench.nodes);
    driver.SetEventLoop(&b.bench.loop);
    driver.SetInterface(&b.shim);
    driver.SetTimePlanCallback(MakeCallback(&FillPlan));
    driver.BaseParams().SetValue(TxFPGADriver::kDeviceName, Value("tx"));
    if (!driver.Open()) state.SkipWithError("no node");
    uint16_t sequence = 1;
    for (auto _ : state) {
        for (uint16_t window = 0; window < 7; ++window) {
            b.node->StepWindow(sequence, window);
            driver.write();
        }
        sequence = static_cast<uint16_t>((sequence + 1) % 16);
        b.node->ClearBursts();
    }
    if (driver.TxStats().GetInt(TxFPGADriver::kTxPackets) !=
        static_cast<int32_t>(kAssigned * state.iterations())) {
        state.SkipWithError("not every slot was served");
    }
}
BENCHMARK(BM_Tdma_RemoteWriteOfAFrame);

// The same vectors from a plain walk of the plan: the split of the frame
// over its seven windows, one pull per assigned slot, the carrier word and
// the header, one writev per window that has slots left.
void BM_Tdma_DirectVectorOfAFrame(benchmark::State& state) {
    TdmaBench b;
    const int fd = b.bench.nodes.Open("/dev/fpga-tx", O_WRONLY);
    uint8_t word[4];
    StoreBe32(word, kSlots + 1);
    b.bench.nodes.Ioctl(fd, FPGA_IOCTL_TX_IOV_LENGTH, word);
    std::vector<iovec> vector(kSlots + 1);
    uint8_t header[FPGA_BURST_HEADER_SIZE];
    timeplan_if plan;
    const uint32_t pulldown = kSlots / 7 + 1;
    for (auto _ : state) {
        FillPlan(&plan);
        // Window 6 finds the frame filled: nothing to build.
        for (uint32_t window = 0; window < 6; ++window) {
            const uint32_t first = pulldown * window;
            const uint32_t end = window < 5 ? first + pulldown : kSlots;
            uint32_t frames = 0;
            for (uint32_t slot = first; slot < end && slot < kSlots; ++slot) {
                const uint8_t* entry = plan.Entry(slot);
                if ((entry[1] & 0x80) == 0) continue;
                uint8_t request[9] = {1,
                                      1,
                                      0,
                                      0,
                                      static_cast<uint8_t>(entry[2] & 0x3f),
                                      0,
                                      static_cast<uint8_t>(entry[1] & 0x1f),
                                      0,
                                      0};
                uint32_t length = 0;
                uint8_t* frame = b.shim.PullTxFrame(request, &length);
                if (frame == nullptr) continue;
                StoreBe32(frame, request[2] == 1 ? 1 : 0);
                vector[1 + frames++] = {frame, length};
            }
            std::memset(header, 0, sizeof header);
            StoreBe32(header + FPGA_BURST_FRAMES, frames);
            vector[0] = {header, sizeof header};
            b.node->StepWindow(1, static_cast<uint16_t>(window));
            benchmark::DoNotOptimize(
                b.bench.nodes.Writev(fd, vector.data(), static_cast<int>(frames) + 1));
            for (uint32_t i = 1; i <= frames; ++i)
                b.shim.FreeRxBuffer(static_cast<uint8_t*>(vector[i].iov_base));
        }
        b.node->ClearBursts();
    }
    b.bench.nodes.Close(fd);
}
BENCHMARK(BM_Tdma_DirectVectorOfAFrame);

// A node seam whose transmit node is a pipe: writes go to the kernel as a
// plain write() would, the queue-depth request answers an empty queue.
class PipeNodes : public Morvane::FpgaNodeSeam {
  public:
    ~PipeNodes() override { CloseBoth(); }
    int Open(const char*, int) override {
        if (pipe2(m_fds, O_NONBLOCK) != 0) return -1;
        return m_fds[1];
    }
    int Close(int) override {
        CloseBoth();
        return 0;
    }
    ssize_t Read(int, void*, size_t) override { return -1; }
    ssize_t Write(int fd, const void* buffer, size_t length) override {
        return ::write(fd, buffer, length);
    }
    ssize_t Writev(int fd, const struct iovec* vector, int count) override {
        return ::writev(fd, vector, count);
    }
    int Ioctl(int, unsigned long request, void* record) override {
        if (request != FPGA_IOCTL_SCPC_QUEUE_DEPTH && request != FPGA_IOCTL_TX_QUEUED_FRAMES) {
            errno = EINVAL;
            return -1;
        }
        StoreBe32(static_cast<uint8_t*>(record), 0);
        return 0;
    }
    int IoctlValue(int, unsigned long, unsigned long) override { return -1; }
    void* Mmap(size_t, int, int, int, off_t) override { return nullptr; }
    int Munmap(void*, size_t) override { return -1; }

    void Drain() {
        uint8_t scratch[4096];
        while (::read(m_fds[0], scratch, sizeof scratch) > 0) {
        }
    }

  private:
    void CloseBoth() {
        for (int& fd : m_fds) {
            if (fd >= 0) ::close(fd);
            fd = -1;
        }
    }
    int m_fds[2] = {-1, -1};
};

void BM_Scpc_DriverWriteOfAFrame(benchmark::State& state) {
    Morvane::Testing::SilenceTraces();
    PipeNodes nodes;
    EventLoop loop;
    Morvane::Testing::FakeTxShim shim;
    shim.m_endless = static_cast<uint32_t>(state.range(0));
    TxFPGADriver driver(TxFPGADriver::kScpc, &nodes);
    driver.SetEventLoop(&loop);
    driver.SetInterface(&shim);
    if (!driver.Open()) state.SkipWithError("no node");
    driver.SetTxInfoRate(1000000000);
    driver.TxParams().SetInt(TxFPGADriver::kWriteLimit, 1);
    for (auto _ : state) {
        driver.write();
        nodes.Drain();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Scpc_DriverWriteOfAFrame)->Arg(64)->Arg(1500);

void BM_Scpc_PlainPipeWriteOfAFrame(benchmark::State& state) {
    PipeNodes nodes;
    const int fd = nodes.Open(nullptr, 0);
    std::vector<uint8_t> frame(static_cast<size_t>(state.range(0)), 0x5a);
    for (auto _ : state) {
        benchmark::DoNotOptimize(::write(fd, frame.data(), frame.size()));
        nodes.Drain();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Scpc_PlainPipeWriteOfAFrame)->Arg(64)->Arg(1500);

}  // namespace
