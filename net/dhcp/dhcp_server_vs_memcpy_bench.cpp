// A leased client's DISCOVER through the DHCP server to its OFFER, beside a
// memcpy of 576 bytes (the reply's IPv4 datagram): what answering costs over
// copying the answer once. Ours includes taking the received frame into a
// pooled buffer (a Clone of the arriving bytes), the checks and option walks,
// the lease look-up, building the OFFER with its options and both checksums,
// and handing it to an upper layer that releases it.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "foundation/core/mssg_buf.h"
#include "foundation/options/options.h"
#include "foundation/testing/bench_compare.h"
#include "foundation/testing/packet_support.h"
#include "foundation/testing/test_support.h"
#include "net/config/vlan_interface.h"
#include "net/dhcp/dhcp_frame_support.h"
#include "net/dhcp/dhcp_server.h"
#include "net/dhcp/dhcp_test_support.h"

namespace {

using namespace Morvane;

class ReleasingUpper : public Protocol {
  public:
    ReleasingUpper() : Protocol("upper") {}
    bool PushUp(MssgBuf* frame) override {
        ++m_count;
        MssgBuf::Release(frame, "bench");
        return true;
    }
    uint64_t m_count = 0;
};

class SilentArp : public ARP::Interface {
  public:
    const uint8_t* Lookup(uint16_t, IpAddr) override { return nullptr; }
    void Update(uint16_t, IpAddr, const uint8_t*) override {}
};

void OursDiscoverToOffer(benchmark::State& state) {
    SilentArp arp;
    Config::VLANInterface vlans;
    vlans.SetAddress(1, IpAddr(0xC0A80101u));
    vlans.SetNetmask(1, IpAddr(0xFFFFFF00u));
    Testing::TestTimerManager timers;
    ReleasingUpper upper;
    DHCPServer server(1, &arp, &vlans);
    server.SetManager(&timers);
    server.SetUpper(&upper);
    Options options;
    options.Parse(
        "[DHCP]\ndhcp_mode = 1\ndhcp_dns_server_ip = 192.168.1.53\n"
        "dhcp_dns_server2_ip = 10.0.0.53\ndhcp_gateway_ip = 192.168.1.254\n"
        "dhcp_server_hostname = modem\ndhcp_tftp_server_name = tftp\n",
        false);
    if (!server.Initialize(options.FindGroup("DHCP"))) {
        state.SkipWithError("the server did not start");
        return;
    }
    DhcpTesting::Request discover;
    discover.m_options = {55, 4, 1, 3, 6, 66};
    server.AllocateLease(IpAddr(0xC0A80120u), DhcpClientKey(discover.Build().data()).m_bytes,
                         ALLOCATED);
    MssgBuf* arriving = Testing::BufferOf(DhcpTesting::UdpFrame(discover.Build()));
    for (auto _ : state) {
        MssgBuf* frame = MssgBuf::Clone(arriving, "bench");
        if (!server.PushDown(frame)) MssgBuf::Release(frame, "bench");
    }
    MssgBuf::Release(arriving, "bench");
    if (upper.m_count != state.iterations()) state.SkipWithError("not every DISCOVER was offered");
}

void MemcpyOffer(benchmark::State& state) {
    std::vector<uint8_t> from(576, 0x5A);
    std::vector<uint8_t> to(576);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), to.size());
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
}

void Register() {
    for (auto* b : {benchmark::RegisterBenchmark("ours/DiscoverToOffer", OursDiscoverToOffer),
                    benchmark::RegisterBenchmark("memcpy/DiscoverToOffer", MemcpyOffer)})
        b->MinTime(0.1)->Repetitions(6);
}

}  // namespace

int main(int argc, char** argv) {
    Testing::SilenceTraces();
    Register();
    return Testing::RunComparison(argc, argv);
}
