// Both session finds of the spoofing manager among 1000 and 10000 sessions,
// beside a std::unordered_map keyed by the same flows (VLAN, addresses,
// ports). The local find takes a segment from the client, the remote find a
// segment from the peer with its CID; each is a hit, in a shuffled order.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <unordered_map>
#include <vector>

#include "accel/spoof/spoof_mgr.h"
#include "accel/testing/spoof_harness.h"
#include "foundation/testing/bench_compare.h"

namespace {

using namespace Morvane;
using namespace Morvane::Testing;

Segment ClientSegment(uint32_t i) {
    Segment syn;
    syn.src = 0x0A000000u + 2 + i / 50000;
    syn.sport = static_cast<uint16_t>(1024 + i % 50000);
    syn.dst = 0xC0000209u + i % 7;
    return syn;
}

Segment PeerSegment(uint32_t i) {
    Segment far = ClientSegment(i).Reply();
    far.flags = kSyn | kAck;
    far.checksum_field = static_cast<int32_t>(i);
    return far;
}

struct Table {
    explicit Table(uint32_t count) : spoof(0) {
        Options options;
        options.Parse("[SPOOF]\nspoof_passthru=0\n", false);
        spoof.Reload(options.FindGroup("SPOOF"));
        for (uint32_t i = 0; i < count; ++i) {
            MssgBuf* buffer = PeerSegment(i).Buffer();
            if (!spoof.PushUp(buffer)) MssgBuf::Release(buffer, "bench");
        }
        std::vector<uint32_t> order(count);
        for (uint32_t i = 0; i < count; ++i) order[i] = i;
        std::mt19937 rng(count);
        std::shuffle(order.begin(), order.end(), rng);
        for (uint32_t i : order) {
            local.push_back(ClientSegment(i).Buffer());
            remote.push_back(PeerSegment(i).Buffer());
            cids.push_back(i);
        }
    }
    ~Table() {
        for (MssgBuf* buffer : local) MssgBuf::Release(buffer, "bench");
        for (MssgBuf* buffer : remote) MssgBuf::Release(buffer, "bench");
    }
    SpoofMgr spoof;
    std::vector<MssgBuf*> local;
    std::vector<MssgBuf*> remote;
    std::vector<uint32_t> cids;
};

void OursFindLocal(benchmark::State& state) {
    Table table(static_cast<uint32_t>(state.range(0)));
    size_t at = 0;
    for (auto _ : state) {
        MssgBuf* buffer = table.local[at];
        uint8_t* ip = buffer->Data() + 4;
        benchmark::DoNotOptimize(table.spoof.FindLocalSession(0, false, buffer, ip, ip + 20));
        if (++at == table.local.size()) at = 0;
    }
}

void OursFindRemote(benchmark::State& state) {
    Table table(static_cast<uint32_t>(state.range(0)));
    size_t at = 0;
    for (auto _ : state) {
        MssgBuf* buffer = table.remote[at];
        uint8_t* ip = buffer->Data() + 4;
        benchmark::DoNotOptimize(
            table.spoof.FindRemoteSession(0, table.cids[at], buffer, ip, ip + 20));
        if (++at == table.remote.size()) at = 0;
    }
}

struct KeyHash {
    size_t operator()(const AddrPrtSession& key) const {
        uint64_t h = uint64_t{key.m_vlan} * 0x9E3779B97F4A7C15ull;
        h ^= (uint64_t{key.m_addr_a} << 32 | key.m_addr_b) + 0x9E3779B97F4A7C15ull + (h << 6) +
             (h >> 2);
        h ^= (uint64_t{key.m_port_a} << 16 | key.m_port_b) + 0x9E3779B97F4A7C15ull + (h << 6) +
             (h >> 2);
        return static_cast<size_t>(h);
    }
};

// The peer reads the key from the packet as the manager does, then looks it
// up; the local side's key is the reply orientation.
void MapFind(benchmark::State& state, bool from_peer) {
    const uint32_t count = static_cast<uint32_t>(state.range(0));
    std::unordered_map<AddrPrtSession, int, KeyHash> map;
    std::vector<int> sessions(count);
    for (uint32_t i = 0; i < count; ++i) {
        Bytes wire = PeerSegment(i).Wire();
        AddrPrtSession key;
        key.SetForward(wire.data(), wire.data() + 4, wire.data() + 24);
        map[key] = static_cast<int>(i);
    }
    Table packets(0);
    std::vector<uint32_t> order(count);
    for (uint32_t i = 0; i < count; ++i) order[i] = i;
    std::mt19937 rng(count);
    std::shuffle(order.begin(), order.end(), rng);
    for (uint32_t i : order) {
        packets.local.push_back(ClientSegment(i).Buffer());
        packets.remote.push_back(PeerSegment(i).Buffer());
    }
    std::vector<MssgBuf*>& buffers = from_peer ? packets.remote : packets.local;
    size_t at = 0;
    for (auto _ : state) {
        MssgBuf* buffer = buffers[at];
        const uint8_t* data = buffer->Data();
        AddrPrtSession key;
        if (from_peer)
            key.SetForward(data, data + 4, data + 24);
        else
            key.SetReversed(data, data + 4, data + 24);
        auto found = map.find(key);
        benchmark::DoNotOptimize(found == map.end() ? nullptr : &found->second);
        if (++at == buffers.size()) at = 0;
    }
}

void MapFindLocal(benchmark::State& state) { MapFind(state, false); }
void MapFindRemote(benchmark::State& state) { MapFind(state, true); }

void Register() {
    for (auto* b : {benchmark::RegisterBenchmark("ours/FindLocalSession", OursFindLocal),
                    benchmark::RegisterBenchmark("unordered_map/FindLocalSession", MapFindLocal),
                    benchmark::RegisterBenchmark("ours/FindRemoteSession", OursFindRemote),
                    benchmark::RegisterBenchmark("unordered_map/FindRemoteSession", MapFindRemote)})
        b->Arg(1000)->Arg(10000)->MinTime(0.1)->Repetitions(4);
}

}  // namespace

int main(int argc, char** argv) {
    SilenceTraces();
    Register();
    return Morvane::Testing::RunComparison(argc, argv);
}
