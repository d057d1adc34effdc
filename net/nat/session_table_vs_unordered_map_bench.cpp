// NAT session lookup among 100 and 2048 outbound TCP sessions of one VLAN,
// beside a std::unordered_map keyed by the same (private end, remote end)
// pairs. The sessions are found in a shuffled order, each a hit, through the
// table's outbound index, as every outbound packet's lookup is.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <unordered_map>
#include <vector>

#include "foundation/testing/bench_compare.h"
#include "net/nat/session_table.h"

namespace {

using Morvane::NAT::Endpoint;
using Morvane::NAT::Session;
using Morvane::NAT::SessionTable;

constexpr uint16_t kVlan = 1;
constexpr uint16_t kTcp = 6;

struct Flow {
    Endpoint private_end;
    Endpoint remote;
};

// Hosts 192.168.77.x with eight source ports each, all toward one server.
std::vector<Flow> Flows(uint32_t count) {
    std::vector<Flow> flows;
    for (uint32_t i = 0; i < count; ++i) {
        flows.push_back({{IpAddr(0xC0A84D00u + 1 + i / 8), static_cast<uint16_t>(40000 + i % 8)},
                         {IpAddr(0xCB007105u), 443}});
    }
    return flows;
}

std::vector<Flow> Shuffled(std::vector<Flow> flows) {
    std::mt19937 rng(static_cast<uint32_t>(flows.size()));
    std::shuffle(flows.begin(), flows.end(), rng);
    return flows;
}

uint64_t KeyOf(const Flow& flow) {
    // The remote end is the same for every flow: the private end and the
    // VLAN make the key unique.
    return uint64_t{kVlan} << 48 | uint64_t{flow.private_end.m_address.ToU32()} << 16 |
           flow.private_end.m_port;
}

void OursFind(benchmark::State& state) {
    const uint32_t count = static_cast<uint32_t>(state.range(0));
    SessionTable table;
    for (const Flow& flow : Flows(count)) {
        Session session;
        session.m_vlan_id = kVlan;
        session.m_private = flow.private_end;
        session.m_remote = flow.remote;
        session.m_protocol = kTcp;
        session.m_timeout = session.m_idle_timeout = 10800000;
        session.m_close_timeout = 30000;
        if (table.Add(session) == nullptr) {
            state.SkipWithError("no memory");
            return;
        }
    }
    const std::vector<Flow> order = Shuffled(Flows(count));
    size_t at = 0;
    uint32_t now = 0;
    for (auto _ : state) {
        const Flow& flow = order[at];
        Session* found = table.Find(kVlan, &flow.private_end, nullptr, &flow.remote, kTcp, ++now);
        benchmark::DoNotOptimize(found);
        if (++at == order.size()) at = 0;
    }
}

void MapFind(benchmark::State& state) {
    const uint32_t count = static_cast<uint32_t>(state.range(0));
    std::vector<Session> sessions(count);
    std::unordered_map<uint64_t, Session*> map;
    uint32_t i = 0;
    for (const Flow& flow : Flows(count)) {
        sessions[i].m_private = flow.private_end;
        sessions[i].m_remote = flow.remote;
        map[KeyOf(flow)] = &sessions[i++];
    }
    const std::vector<Flow> order = Shuffled(Flows(count));
    size_t at = 0;
    uint32_t now = 0;
    for (auto _ : state) {
        auto found = map.find(KeyOf(order[at]));
        Session* session = found != map.end() ? found->second : nullptr;
        if (session != nullptr) session->m_last_use = ++now;
        benchmark::DoNotOptimize(session);
        if (++at == order.size()) at = 0;
    }
}

void Register() {
    for (auto* b : {benchmark::RegisterBenchmark("ours/NatFind", OursFind),
                    benchmark::RegisterBenchmark("unordered_map/NatFind", MapFind)})
        b->Arg(100)->Arg(2048)->MinTime(0.1)->Repetitions(6);
}

}  // namespace

int main(int argc, char** argv) {
    Register();
    return Morvane::Testing::RunComparison(argc, argv);
}
