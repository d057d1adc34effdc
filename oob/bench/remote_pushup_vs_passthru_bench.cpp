// Link traffic from the receive driver up through the remote OOB layer's
// PushUp, beside a plain layer that hands the same buffer on: what sorting
// each frame by its OOB header costs over a chain without the layer.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "foundation/core/mssg_buf.h"
#include "foundation/core/nmdid.h"
#include "foundation/core/protocol.h"
#include "foundation/testing/bench_compare.h"
#include "foundation/testing/test_support.h"
#include "mgmt/remote_lock.h"
#include "oob/remote/oob_remote.h"
#include "oob/remote/oob_remote_test_support.h"

namespace {

using namespace Morvane;
using namespace Morvane::Testing;

// Takes every buffer and keeps nothing: the bench owns the buffer.
class Sink : public Protocol {
  public:
    Sink() : Protocol(Morvane::string("sink")) {}
    bool PushUp(MssgBuf*) override { return true; }
};

MssgBuf* LinkFrame(uint32_t payload) {
    std::vector<uint8_t> bytes = OOB::Testing::Frame(0x8005, 0x00010000);
    bytes.resize(bytes.size() + payload, 7);
    return OOB::Testing::BufferOf(bytes);
}

void OursPushUp(benchmark::State& state) {
    uint32_t tx_state = OOB::kTxAcquired;
    OOB::Testing::FakeRemoteHardware hardware;
    OOB::Testing::FakeStackManager stack;
    OOB::Testing::TestRemote layer(&tx_state);
    layer.SetRemoteHardware(&hardware);
    layer.SetStackManager(&stack);
    Sink above;
    layer.SetUpper(&above);
    MssgBuf* buffer = LinkFrame(static_cast<uint32_t>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(layer.PushUp(buffer));
    MssgBuf::Release(buffer, "bench");
}

void PlainPushUp(benchmark::State& state) {
    Protocol layer(Morvane::string("plain"));
    Sink above;
    layer.SetUpper(&above);
    MssgBuf* buffer = LinkFrame(static_cast<uint32_t>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(layer.PushUp(buffer));
    MssgBuf::Release(buffer, "bench");
}

void Register() {
    for (auto* b : {benchmark::RegisterBenchmark("ours/LinkFrameUp", OursPushUp),
                    benchmark::RegisterBenchmark("plain/LinkFrameUp", PlainPushUp)}) {
        b->Arg(64)->Arg(1400)->MinTime(0.1)->Repetitions(6);
    }
}

}  // namespace

int main(int argc, char** argv) {
    SilenceTraces();
    Register();
    return Morvane::Testing::RunComparison(argc, argv);
}
