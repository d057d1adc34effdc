// One frame up the Ethernet column (the driver's receive buffer filled and
// handed to the shim, through MAC and MUX-MAC to MUX-IP's upper) and one packet
// down (MUX-IP to the shim's queue with the next hop in the ARP cache, pulled
// by the driver and given back), beside a plain copy of the same frame.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "foundation/core/ip_addr.h"
#include "foundation/core/mssg_buf.h"
#include "foundation/options/options.h"
#include "foundation/testing/test_support.h"
#include "net/config/vlan_interface.h"
#include "net/lan/device_shim.h"
#include "stack/columns/ethernet_column.h"

namespace {

const uint8_t kPortMac[6] = {0x00, 0x0A, 0x35, 0x01, 0x02, 0x03};
const uint8_t kPeerMac[6] = {0x02, 0x00, 0x00, 0x00, 0x00, 0x09};

// IPv4/UDP, 192.168.77.9 -> 192.168.77.1, checksum worked out by hand.
const uint8_t kIp[24] = {0x45, 0x00, 0x00, 0x18, 0x00, 0x01, 0x00, 0x00, 0x40, 0x11, 0x5F, 0x79,
                         192,  168,  77,   9,    192,  168,  77,   1,    0xDE, 0xAD, 0xBE, 0xEF};

// A constant time, so reading a clock adds nothing to the measured path.
uint32_t Clock() { return 0; }

// Releases each buffer at once, so a long run does not pile up frames.
class Sink : public Protocol {
  public:
    Sink() : Protocol("sink") {}
    bool PushUp(MssgBuf* buffer) override {
        MssgBuf::Release(buffer, "sink");
        return true;
    }
};

class Driver : public Morvane::Devices::Driver {
  public:
    // Nothing to wake up: the benchmark pulls each frame itself.
    void EnableTx() override {}
};

// The column wired between a driver and a sink, together with one ready-made frame. It is built
// before the timed loop, so its cost is not measured.
struct Chain {
    Chain() {
        vlans.SetAddress(1, IpAddr(0xC0A84D01u));
        vlans.SetNetmask(1, IpAddr(0xFFFFFF00u));
        column.SetManager(&timers);
        column.m_mac.SetClock(&Clock);
        static_cast<void>(options.Parse("[ARP]\nquery = 1\n[VLAN]\nmode = 1\n", false));
        static_cast<void>(column.Reload(&options, kPortMac));
        column.Bottom()->SetLower(&shim);
        shim.SetUpper(column.Bottom());
        driver.SetInterface(&shim);
        shim.SetDriver(&driver);
        column.Top()->SetUpper(&sink);
        // The cached next hop lets a packet go straight down; without it the packet would wait in
        // the ARP layer behind a request.
        column.m_arp.Update(1, IpAddr(0xC0A84D09u), kPeerMac);
        // Destination, source, EtherType 0x0800 and the 24-byte packet make 38 bytes, and the
        // resize adds 22 zeros to reach 60.
        frame.insert(frame.end(), kPortMac, kPortMac + 6);
        frame.insert(frame.end(), kPeerMac, kPeerMac + 6);
        frame.push_back(0x08);
        frame.push_back(0x00);
        frame.insert(frame.end(), kIp, kIp + sizeof(kIp));
        frame.resize(60, 0);
    }
    ~Chain() {
        // Unlinks the pair first, since the driver is destroyed before the shim that points to it.
        shim.SetDriver(nullptr);
        driver.SetInterface(nullptr);
    }
    Morvane::Config::VLANInterface vlans;
    Morvane::Testing::TestTimerManager timers;
    Options options;
    Morvane::Column::Ethernet column{&vlans, "eth0"};
    Morvane::DeviceShim shim{"eth0", 64, 512};
    Driver driver;
    Sink sink;
    std::vector<uint8_t> frame;
};

void BM_EthernetColumn_FrameUpToMuxIp(benchmark::State& state) {
    Chain chain;
    const uint32_t length = static_cast<uint32_t>(chain.frame.size());
    for (auto _ : state) {
        // ReceiveFrame takes the buffer over, so each pass needs a new one. Allocation and copy
        // are therefore part of the measured time, as they are for a driver that fills its own
        // buffer.
        uint8_t* data = chain.driver.AllocRxBuffer(length, 4, 0);
        std::memcpy(data, chain.frame.data(), length);
        benchmark::DoNotOptimize(chain.driver.ReceiveFrame(data, length));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * length);
}
BENCHMARK(BM_EthernetColumn_FrameUpToMuxIp);

void BM_EthernetColumn_PacketDownFromMuxIp(benchmark::State& state) {
    Chain chain;
    // The stack form of the packet: VLAN word 1, EtherType IPv4, then the IP header and payload.
    uint8_t packet[4 + sizeof(kIp)] = {0x00, 0x01, 0x08, 0x00};
    std::memcpy(packet + 4, kIp, sizeof(kIp));
    for (auto _ : state) {
        MssgBuf* buffer = MssgBuf::Allocate("bench", 64);
        static_cast<void>(buffer->Append(sizeof(packet), packet));
        buffer->m_next_hop = IpAddr(0xC0A84D09u);
        // A refused buffer still belongs to the caller and is released here.
        if (!chain.column.Top()->PushDown(buffer)) MssgBuf::Release(buffer, "bench");
        uint32_t length = 0;
        // Pulling after each push keeps the shim's queue from growing, so each pass meets the same
        // state.
        uint8_t* data = chain.driver.PullTxFrame(nullptr, &length);
        benchmark::DoNotOptimize(data);
        if (data) chain.driver.FreeRxBuffer(data);
    }
    // Counts 60 bytes per pass, the padded size used by the other two benchmarks, while the packet
    // handed down has 4 + 24 = 28.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 60);
}
BENCHMARK(BM_EthernetColumn_PacketDownFromMuxIp);

void BM_EthernetColumn_MemcpyOfTheFrame(benchmark::State& state) {
    // Needed only for its frame; the column is not used in this baseline.
    Chain chain;
    std::vector<uint8_t> target(chain.frame.size());
    for (auto _ : state) {
        std::memcpy(target.data(), chain.frame.data(), chain.frame.size());
        benchmark::DoNotOptimize(target.data());
        // Together with the line above, this makes the compiler treat the copied bytes as read, so
        // it cannot drop the copy.
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 60);
}
BENCHMARK(BM_EthernetColumn_MemcpyOfTheFrame);

}  // namespace
