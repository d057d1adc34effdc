// A pass-through TCP segment down and up through a spoofing manager, beside a
// plain pair of layers that hand the same buffers on. The segments are
// classified as not accelerated, so the manager marks them and passes them
// through its service-level path; the peer is what a chain without the
// manager would cost.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "accel/spoof/spoof_mgr.h"
#include "accel/testing/spoof_harness.h"
#include "foundation/testing/bench_compare.h"

namespace {

using namespace Morvane;
using namespace Morvane::Testing;

// Takes every buffer and keeps nothing: the bench owns the buffer.
class Sink : public Protocol {
  public:
    Sink() : Protocol("sink") {}
    bool PushUp(MssgBuf*) override { return true; }
    bool PushDown(MssgBuf*) override { return true; }
};

// The peer: one layer that hands buffers on, as a layer without work does.
class Forward : public Protocol {
  public:
    Forward() : Protocol("forward") {}
    bool PushUp(MssgBuf* buffer) override { return m_upper->PushUp(buffer); }
    bool PushDown(MssgBuf* buffer) override { return m_lower->PushDown(buffer); }
};

MssgBuf* PassThroughSegment() {
    Segment data;
    data.flags = kAck;
    data.payload.assign(1000, 7);
    MssgBuf* buffer = data.Buffer();
    buffer->m_flags = 0;  // not accelerated
    return buffer;
}

void OursPassThrough(benchmark::State& state) {
    SpoofMgr spoof(0);
    Options options;
    options.Parse("[SPOOF]\nspoof_passthru=0\n", false);
    spoof.Reload(options.FindGroup("SPOOF"));
    Sink below;
    Sink above;
    spoof.SetLower(&below);
    spoof.SetUpper(&above);
    MssgBuf* buffer = PassThroughSegment();
    for (auto _ : state) {
        buffer->m_flags = 0;
        benchmark::DoNotOptimize(spoof.PushDown(buffer));
        benchmark::DoNotOptimize(spoof.PushUp(buffer));
    }
    MssgBuf::Release(buffer, "bench");
}

void LoopPassThrough(benchmark::State& state) {
    Forward layer;
    Sink below;
    Sink above;
    layer.SetLower(&below);
    layer.SetUpper(&above);
    MssgBuf* buffer = PassThroughSegment();
    for (auto _ : state) {
        buffer->m_flags = 0;
        benchmark::DoNotOptimize(layer.PushDown(buffer));
        benchmark::DoNotOptimize(layer.PushUp(buffer));
    }
    MssgBuf::Release(buffer, "bench");
}

void Register() {
    for (auto* b : {benchmark::RegisterBenchmark("ours/PassThroughDownUp", OursPassThrough),
                    benchmark::RegisterBenchmark("loop/PassThroughDownUp", LoopPassThrough)})
        b->MinTime(0.1)->Repetitions(6);
}

}  // namespace

int main(int argc, char** argv) {
    SilenceTraces();
    Register();
    return Morvane::Testing::RunComparison(argc, argv);
}
