// What a trace line costs on a channel nobody watches, beside a watched one and
// beside the bare formatting it saves.
#include <benchmark/benchmark.h>

#include <cstdio>

#include "foundation/core/trace.h"

namespace {

// A typical layer trace: class, instance, method and a few numbers.
#define LINE_FORMAT "IpLayer(%s)::PushDown len %u seq %d vlan 0x%04x\n"
#define LINE_ARGS "sat0", 1500u, seq, 0x123

void BM_ChannelLevelPrintf_NoMember(benchmark::State& state) {
    MemberSet channel;
    int seq = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(ChannelLevelPrintf(&channel, 3, LINE_FORMAT, LINE_ARGS));
        ++seq;
    }
}
BENCHMARK(BM_ChannelLevelPrintf_NoMember);

void BM_ChannelLevelPrintf_NullMember(benchmark::State& state) {
    MemberSet channel;
    Morvane::TraceWritableNull sink;
    channel.AddMember(5, &sink);
    int seq = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(ChannelLevelPrintf(&channel, 3, LINE_FORMAT, LINE_ARGS));
        ++seq;
    }
}
BENCHMARK(BM_ChannelLevelPrintf_NullMember);

void BM_ChannelLevelPrintf_Snprintf(benchmark::State& state) {
    char buf[256];
    int seq = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(snprintf(buf, sizeof buf, LINE_FORMAT, LINE_ARGS));
        benchmark::ClobberMemory();
        ++seq;
    }
}
BENCHMARK(BM_ChannelLevelPrintf_Snprintf);

}  // namespace
