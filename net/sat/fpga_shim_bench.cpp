// The FPGA shim's receive split and transmit pull, each beside a plain copy of
// the same bytes: the least a path that touches them would cost.
//
// Split: the driver's buffer written (one copy, as the driver's read does) and
// handed to the shim, 1280 bytes of packets in 1, 4 or 16 records; the shim
// copies what follows each record once. Pull: a frame pulled through the shim
// from the layer above, which fills a fresh buffer; the shim writes its prefix
// into the headroom and hands the frame to the driver, which gives it back.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "foundation/core/mssg_buf.h"
#include "foundation/core/protocol.h"
#include "foundation/testing/test_support.h"
#include "messages/xdr/xdr_helpers.h"
#include "net/framework/devices.h"
#include "net/sat/fpga_shim.h"

namespace {

constexpr uint32_t kPayload = 1280;

class Above : public Protocol {
  public:
    explicit Above(const std::vector<uint8_t>& frame) : Protocol("above"), m_frame(frame) {}
    bool PushUp(MssgBuf* buffer) override {
        MssgBuf::Release(buffer, "above");
        return true;
    }
    MssgBuf* PullDown(void*) override {
        MssgBuf* buffer = MssgBuf::Allocate("above", 128);
        if (buffer && !buffer->Append(static_cast<uint32_t>(m_frame.size()), m_frame.data())) {
            MssgBuf::Release(buffer, "above");
            return nullptr;
        }
        return buffer;
    }
    const std::vector<uint8_t>& m_frame;
};

std::vector<uint8_t> MakeFrame(size_t length) {
    std::vector<uint8_t> frame(length);
    for (size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<uint8_t>(i * 7 + 3);
    return frame;
}

// kPayload bytes of packets in n records, each behind its length word.
std::vector<uint8_t> MakeRecords(uint32_t n) {
    const std::vector<uint8_t> payload = MakeFrame(kPayload);
    std::vector<uint8_t> records;
    const uint32_t each = kPayload / n;
    for (uint32_t i = 0; i < n; ++i) {
        uint8_t word[4];
        StoreBe32(word, each);
        records.insert(records.end(), word, word + 4);
        records.insert(records.end(), payload.begin() + i * each, payload.begin() + (i + 1) * each);
    }
    return records;
}

struct Path {
    explicit Path(const std::vector<uint8_t>& frame) : above(frame) {
        driver.SetInterface(&shim);
        shim.SetDriver(&driver);
        shim.SetUpper(&above);
    }
    Above above;
    Morvane::FPGAShim shim{"sat0-rx1", 128, 128};
    Morvane::Devices::Driver driver;
};

void BM_FPGAShim_SplitRecords(benchmark::State& state) {
    Morvane::Testing::SilenceTraces();
    const std::vector<uint8_t> records = MakeRecords(static_cast<uint32_t>(state.range(0)));
    const uint32_t length = static_cast<uint32_t>(records.size());
    Path path(records);
    for (auto _ : state) {
        uint8_t* data = path.driver.AllocRxBuffer(1500, 16, 0);
        memcpy(data, records.data(), length);
        benchmark::DoNotOptimize(path.driver.ReceiveFrame(data, length));
    }
    if (path.shim.Stats().GetUInt("rx_errors") != 0) state.SkipWithError("records were refused");
    state.SetBytesProcessed(int64_t(state.iterations()) * length);
}
BENCHMARK(BM_FPGAShim_SplitRecords)->Arg(1)->Arg(4)->Arg(16);

void BM_FPGAShim_MemcpyOfTheRecords(benchmark::State& state) {
    const std::vector<uint8_t> records = MakeRecords(static_cast<uint32_t>(state.range(0)));
    std::vector<uint8_t> target(records.size());
    for (auto _ : state) {
        memcpy(target.data(), records.data(), records.size());
        benchmark::DoNotOptimize(target.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(records.size()));
}
BENCHMARK(BM_FPGAShim_MemcpyOfTheRecords)->Arg(1)->Arg(4)->Arg(16);

void BM_FPGAShim_PulledFrameWithPrefix(benchmark::State& state) {
    Morvane::Testing::SilenceTraces();
    const std::vector<uint8_t> frame = MakeFrame(static_cast<size_t>(state.range(0)));
    Path path(frame);
    for (auto _ : state) {
        uint32_t out = 0;
        uint8_t* data = path.driver.PullTxFrame(nullptr, &out);
        if (!data) {
            state.SkipWithError("nothing was pulled");
            break;
        }
        benchmark::DoNotOptimize(data);
        path.driver.FreeRxBuffer(data);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(frame.size()));
}
BENCHMARK(BM_FPGAShim_PulledFrameWithPrefix)->Arg(64)->Arg(1500);

void BM_FPGAShim_MemcpyOfTheFrame(benchmark::State& state) {
    const std::vector<uint8_t> frame = MakeFrame(static_cast<size_t>(state.range(0)));
    std::vector<uint8_t> target(frame.size());
    for (auto _ : state) {
        memcpy(target.data(), frame.data(), frame.size());
        benchmark::DoNotOptimize(target.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(frame.size()));
}
BENCHMARK(BM_FPGAShim_MemcpyOfTheFrame)->Arg(64)->Arg(1500);

}  // namespace
