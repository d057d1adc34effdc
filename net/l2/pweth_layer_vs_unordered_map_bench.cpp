// One tagged LAN frame through the layer-2 bridge with 100 and 10000 learned
// stations (half on the LAN, the sources, half behind the satellite, the
// destinations), beside the same buffer handling around a std::unordered_map
// keyed by (SVN, MAC) that refreshes the source and looks the destination up.
// Every frame is a hit for both lookups and goes on to the satellite.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "foundation/core/mssg_buf.h"
#include "foundation/options/options.h"
#include "foundation/testing/bench_compare.h"
#include "foundation/testing/test_support.h"
#include "net/l2/llib.h"
#include "net/l2/pweth_layer.h"
#include "net/l2/spwp_interface.h"

namespace {

constexpr uint32_t kKey = 20;
constexpr uint32_t kFrameBytes = 64;

class Spwp : public Morvane::PWETH::SpwpInterface {
  public:
    uint32_t VlanToSvn(uint32_t key, bool* found) override {
        *found = true;
        return key + 180;
    }
    uint32_t SvnToVlan(uint32_t svn) override { return svn - 180; }
    bool HasPseudowire(uint32_t) override { return true; }
    void SendControlMessage(MssgBuf* buffer) override { MssgBuf::Release(buffer, "bench"); }
};

class Sink : public Protocol {
  public:
    Sink() : Protocol("bench-sink") {}
    bool PushDown(MssgBuf* buffer) override {
        MssgBuf::Release(buffer, "bench-sink");
        return true;
    }
};

void MacOf(uint32_t i, uint8_t mac[6]) {
    const uint8_t bytes[6] = {0x00,
                              0x11,
                              0x22,
                              static_cast<uint8_t>(i >> 16),
                              static_cast<uint8_t>(i >> 8),
                              static_cast<uint8_t>(i)};
    std::memcpy(mac, bytes, 6);
}

// Frame i: from LAN station i to satellite station i, tagged with the key.
std::vector<std::vector<uint8_t>> Frames(uint32_t half) {
    std::vector<std::vector<uint8_t>> frames;
    for (uint32_t i = 0; i < half; ++i) {
        std::vector<uint8_t> frame(kFrameBytes, 0);
        MacOf(half + i, frame.data());
        MacOf(i, frame.data() + 6);
        const uint8_t tag[] = {0x81, 0x00, 0x00, kKey, 0x08, 0x00};
        std::memcpy(frame.data() + 12, tag, sizeof tag);
        frames.push_back(frame);
    }
    return frames;
}

MssgBuf* Load(const std::vector<uint8_t>& frame) {
    MssgBuf* buffer = MssgBuf::Allocate("bench", 64);
    static_cast<void>(buffer->Append(kFrameBytes, frame.data()));
    buffer->m_ingress_kind = Morvane::PWETH::Layer::kSideLan;
    return buffer;
}

void OursBridge(benchmark::State& state) {
    Morvane::Testing::SilenceTraces();
    const uint32_t half = static_cast<uint32_t>(state.range(0)) / 2;
    Spwp spwp;
    Sink sink;
    Morvane::Testing::TestTimerManager timers;
    Morvane::PWETH::Layer layer(&spwp);
    layer.SetLower(&sink);
    layer.SetManager(&timers);
    Options options;
    static_cast<void>(options.Parse("[SDT]\nmode = vlan\n[OPTIONS_FILE]\nDID = 1\n", false));
    static_cast<void>(layer.Reload(&options));
    uint8_t mac[6];
    for (uint32_t i = 0; i < 2 * half; ++i) {
        MacOf(i, mac);
        layer.Llib().Learn(kKey, mac,
                           i < half ? Morvane::LLIB::kPortLan : Morvane::LLIB::kPortSatellite);
    }
    const auto frames = Frames(half);
    size_t at = 0;
    for (auto _ : state) {
        layer.PushUp(Load(frames[at]));
        if (++at == frames.size()) at = 0;
    }
    if (layer.Stats().GetUInt(Morvane::PWETH::Layer::kFramesTxSat) == 0)
        state.SkipWithError("no frame reached the satellite");
}

struct Key {
    uint32_t svn;
    uint64_t mac;
    bool operator==(const Key&) const = default;
};
struct KeyHash {
    size_t operator()(const Key& k) const {
        return std::hash<uint64_t>()(k.mac ^ static_cast<uint64_t>(k.svn) << 48);
    }
};
struct Station {
    uint32_t port;
    int32_t life;
};

uint64_t Pack(const uint8_t* mac) {
    uint64_t v = 0;
    for (int i = 0; i < 6; ++i) v = v << 8 | mac[i];
    return v;
}

void MapBridge(benchmark::State& state) {
    const uint32_t half = static_cast<uint32_t>(state.range(0)) / 2;
    std::unordered_map<Key, Station, KeyHash> table;
    uint8_t mac[6];
    for (uint32_t i = 0; i < 2 * half; ++i) {
        MacOf(i, mac);
        table[Key{kKey, Pack(mac)}] = Station{i < half ? 2u : 1u, 300};
    }
    const auto frames = Frames(half);
    size_t at = 0;
    uint64_t forwarded = 0;
    for (auto _ : state) {
        MssgBuf* buffer = Load(frames[at]);
        const uint8_t* d = buffer->Data();
        Station& source = table[Key{kKey, Pack(d + 6)}];
        source.port = 2;
        source.life = 300;
        const auto destination = table.find(Key{kKey, Pack(d)});
        forwarded += destination == table.end() || destination->second.port != 2;
        MssgBuf::Release(buffer, "bench");
        if (++at == frames.size()) at = 0;
    }
    benchmark::DoNotOptimize(forwarded);
}

void Register() {
    for (auto* b : {benchmark::RegisterBenchmark("ours/BridgeFrame", OursBridge),
                    benchmark::RegisterBenchmark("unordered_map/BridgeFrame", MapBridge)})
        b->Arg(100)->Arg(10000)->MinTime(0.1)->Repetitions(6);
}

}  // namespace

int main(int argc, char** argv) {
    Register();
    return Morvane::Testing::RunComparison(argc, argv);
}
