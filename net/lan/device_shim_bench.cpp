// One frame up through the device shim (the driver's receive buffer, the
// frame written into it, handed up to a layer that lets it go) and one frame
// down (queued, pulled by the driver, given back), each beside a plain copy
// of the same frame: the least a path that touches the bytes would cost.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "foundation/core/mssg_buf.h"
#include "foundation/testing/test_support.h"
#include "net/framework/devices.h"
#include "net/lan/device_shim.h"

namespace {

using Morvane::DeviceShim;

// Takes the place of the layer above the shim. Returning true keeps the buffer from being released
// a second time by the shim, and releasing it here lets the pool serve the next iteration.
class ReleasingAbove : public Protocol {
  public:
    ReleasingAbove() : Protocol("above") {}
    bool PushUp(MssgBuf* buffer) override {
        MssgBuf::Release(buffer, "above");
        return true;
    }
};

// The bytes run 3, 10, 17 and so on, wrapping at 256: index 36 gives 255 and index 37 gives 6.
std::vector<uint8_t> MakeFrame(size_t length) {
    std::vector<uint8_t> frame(length);
    for (size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<uint8_t>(i * 7 + 3);
    return frame;
}

// The wiring is by address between sibling members, so a Path has to stay where it was built; a
// copy's pointers would still lead to the first one's parts.
struct Path {
    Path() {
        driver.SetInterface(&shim);
        shim.SetDriver(&driver);
        shim.SetUpper(&above);
    }
    ReleasingAbove above;
    DeviceShim shim{"eth0", 64, 512};
    Morvane::Devices::Driver driver;
};

void BM_DeviceShim_FrameUp(benchmark::State& state) {
    Morvane::Testing::SilenceTraces();
    Path path;
    const std::vector<uint8_t> frame = MakeFrame(static_cast<size_t>(state.range(0)));
    const uint32_t length = static_cast<uint32_t>(frame.size());
    for (auto _ : state) {
        // Data starts two bytes past a 32-byte boundary, so what follows a 14-byte Ethernet header
        // starts at offset 16.
        uint8_t* data = path.driver.AllocRxBuffer(1518, 32, 2);
        // This copy is inside the timed loop, so the upward figure includes it.
        memcpy(data, frame.data(), length);
        benchmark::DoNotOptimize(path.driver.ReceiveFrame(data, length));
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * length);
}
BENCHMARK(BM_DeviceShim_FrameUp)->Arg(64)->Arg(1514);

void BM_DeviceShim_FrameDown(benchmark::State& state) {
    Morvane::Testing::SilenceTraces();
    Path path;
    const std::vector<uint8_t> frame = MakeFrame(static_cast<size_t>(state.range(0)));
    const uint32_t length = static_cast<uint32_t>(frame.size());
    for (auto _ : state) {
        MssgBuf* buffer = MssgBuf::Allocate("bench", 64);
        if (!buffer->Append(length, frame.data()) || !path.shim.PushDown(buffer)) {
            state.SkipWithError("the shim refused the frame");
            break;
        }
        uint32_t out = 0;
        // Pulling in the same iteration keeps the queue at one frame at most, far from its limit
        // of 512.
        uint8_t* data = path.driver.PullTxFrame(nullptr, &out);
        benchmark::DoNotOptimize(data);
        // The call that frees receive buffers also gives back sent ones; without it the pool would
        // run dry.
        path.driver.FreeRxBuffer(data);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * length);
}
BENCHMARK(BM_DeviceShim_FrameDown)->Arg(64)->Arg(1514);

void BM_DeviceShim_MemcpyOfTheFrame(benchmark::State& state) {
    const std::vector<uint8_t> frame = MakeFrame(static_cast<size_t>(state.range(0)));
    std::vector<uint8_t> target(frame.size());
    for (auto _ : state) {
        memcpy(target.data(), frame.data(), frame.size());
        benchmark::DoNotOptimize(target.data());
        // Makes the compiler assume the target is read, so the copy cannot be dropped as dead.
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(frame.size()));
}
BENCHMARK(BM_DeviceShim_MemcpyOfTheFrame)->Arg(64)->Arg(1514);

}  // namespace
