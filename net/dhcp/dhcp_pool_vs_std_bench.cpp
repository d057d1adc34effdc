// The DHCP lease table and pool beside the standard containers doing the same
// work: FindLease among 10000 leases against a std::unordered_map keyed by the
// 16 hardware-address bytes (each look-up a hit, in a shuffled order), and a
// /16 pool built and scanned once (the first look, no host answering) against
// filling a std::vector with the same addresses.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <random>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "foundation/core/mssg_buf.h"
#include "foundation/testing/bench_compare.h"
#include "net/dhcp/dhcp_pool.h"
#include "net/lan/arp_cache.h"

namespace {

using namespace Morvane;

constexpr uint32_t kLeases = 10000;
constexpr uint32_t kPoolLow = 0x0A010001u;   // 10.1.0.1, the own address
constexpr uint32_t kPoolHigh = 0x0A01FFFEu;  // 10.1.255.254

// No host answers: every look is a miss.
class SilentArp : public ARP::Interface {
  public:
    const uint8_t* Lookup(uint16_t, IpAddr) override { return nullptr; }
    void Update(uint16_t, IpAddr, const uint8_t*) override {}
};

class BenchPool : public DhcpPool {
  public:
    explicit BenchPool(ARP::Interface* arp) : DhcpPool(1, arp) { m_own_address = IpAddr(kPoolLow); }
    void SetRange(uint32_t low, uint32_t high) {
        RangeSetInsert(m_lease_ranges, IpAddr(low), IpAddr(high));
    }
    bool DeliverReply(MssgBuf* frame) override {
        MssgBuf::Release(frame, "bench");
        return true;
    }
    void ProcessDHCPMessageQueue(uint32_t) override {}
};

DhcpHwAddr HwOf(uint32_t i) {
    const uint8_t mac[6] = {0x02,      0x00, uint8_t(i >> 24), uint8_t(i >> 16), uint8_t(i >> 8),
                            uint8_t(i)};
    return DhcpHwAddrOfMac(mac);
}

std::vector<uint32_t> Shuffled() {
    std::vector<uint32_t> order(kLeases);
    for (uint32_t i = 0; i < kLeases; ++i) order[i] = i;
    std::mt19937 rng(kLeases);
    std::shuffle(order.begin(), order.end(), rng);
    return order;
}

void OursFindLease(benchmark::State& state) {
    BenchPool pool(nullptr);
    for (uint32_t i = 0; i < kLeases; ++i)
        pool.AllocateLease(IpAddr(kPoolLow + 1 + i), HwOf(i).m_bytes, ALLOCATED);
    std::vector<DhcpHwAddr> keys;
    for (uint32_t i : Shuffled()) keys.push_back(HwOf(i));
    size_t at = 0;
    for (auto _ : state) {
        Lease* lease = pool.FindLease(keys[at].m_bytes);
        benchmark::DoNotOptimize(lease);
        if (++at == keys.size()) at = 0;
    }
}

struct KeyHash {
    size_t operator()(const std::array<uint8_t, 16>& key) const {
        return std::hash<std::string_view>()(
            std::string_view(reinterpret_cast<const char*>(key.data()), key.size()));
    }
};

void MapFindLease(benchmark::State& state) {
    std::unordered_map<std::array<uint8_t, 16>, Lease, KeyHash> map;
    auto arrayOf = [](const DhcpHwAddr& hw) {
        std::array<uint8_t, 16> key;
        std::memcpy(key.data(), hw.m_bytes, 16);
        return key;
    };
    for (uint32_t i = 0; i < kLeases; ++i) {
        Lease lease;
        lease.m_hw_address = HwOf(i);
        lease.m_address = IpAddr(kPoolLow + 1 + i);
        map.emplace(arrayOf(lease.m_hw_address), lease);
    }
    std::vector<std::array<uint8_t, 16>> keys;
    for (uint32_t i : Shuffled()) keys.push_back(arrayOf(HwOf(i)));
    size_t at = 0;
    for (auto _ : state) {
        auto found = map.find(keys[at]);
        Lease* lease = found != map.end() ? &found->second : nullptr;
        benchmark::DoNotOptimize(lease);
        if (++at == keys.size()) at = 0;
    }
}

void OursPoolBuildAndScan(benchmark::State& state) {
    SilentArp arp;
    for (auto _ : state) {
        BenchPool pool(&arp);
        pool.SetRange(kPoolLow, kPoolHigh);
        pool.BuildPool();
        pool.ScanIPList();
        benchmark::DoNotOptimize(pool.Scanning().Count());
    }
}

void VectorFill(benchmark::State& state) {
    for (auto _ : state) {
        std::vector<uint32_t> addresses;
        for (uint32_t address = kPoolLow + 1; address <= kPoolHigh; ++address)
            addresses.push_back(address);
        benchmark::DoNotOptimize(addresses.data());
    }
}

void Register() {
    for (auto* b : {benchmark::RegisterBenchmark("ours/FindLease10000", OursFindLease),
                    benchmark::RegisterBenchmark("unordered_map/FindLease10000", MapFindLease)})
        b->MinTime(0.1)->Repetitions(6);
    for (auto* b :
         {benchmark::RegisterBenchmark("ours/Pool16BuildAndFirstLook", OursPoolBuildAndScan),
          benchmark::RegisterBenchmark("vector/Pool16BuildAndFirstLook", VectorFill)})
        b->Unit(benchmark::kMillisecond)->MinTime(0.2)->Repetitions(3);
}

}  // namespace

int main(int argc, char** argv) {
    Register();
    return Morvane::Testing::RunComparison(argc, argv);
}
