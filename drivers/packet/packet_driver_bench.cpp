// The packet driver's receive path over a veth pair, reading with recv against reading from the
// mapped ring, and its acceptance test per frame beside a plain 6-byte compare.
//
// A veth iteration sends 32 frames of 512 bytes from the other end and reads until all came up;
// the sends are timed too, so the two readers differ by their own share only.
// The veth benchmarks move this benchmark process into a network namespace of its own (as root
// only), so the pair and its frames never reach the host; elsewhere they are skipped.
#include <benchmark/benchmark.h>
#include <linux/if_ether.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <poll.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "drivers/packet/packet_driver.h"
#include "drivers/packet/packet_socket_seam.h"
#include "drivers/packet/packet_test_support.h"
#include "foundation/options/group.h"
#include "foundation/testing/test_support.h"

namespace Morvane {
namespace {

constexpr int kBatch = 32;
const uint8_t kModem[6] = {0x02, 0x00, 0x5e, 0x10, 0x00, 0x01};
const uint8_t kStation[6] = {0x02, 0x00, 0x5e, 0x10, 0x00, 0x42};
const uint8_t kBroadcast[6] = {0xff, 0xff, 0xff, 0xff, 0xff, 0xff};

class RecordedLimit : public LibcPacketSockets {
  public:
    bool SetRmemMax(uint32_t) override { return true; }
};

// Once per process: a namespace of its own holding the pair; false where none can be had.
bool VethPair() {
    static const bool made = [] {
        if (geteuid() != 0 || unshare(CLONE_NEWNET) != 0) return false;
        return std::system(
                   "ip link set lo up >/dev/null 2>&1 && "
                   "ip link add mrvb0 type veth peer name mrvb1 >/dev/null 2>&1 && "
                   "ip link set mrvb0 addrgenmode none && "
                   "ip link set mrvb1 addrgenmode none && ip link set mrvb0 up && "
                   "ip link set mrvb1 up") == 0;
    }();
    return made;
}

void ReceiveOverVeth(benchmark::State& state, int read_method) {
    Testing::SilenceTraces();
    if (!VethPair()) {
        state.SkipWithError("no network namespace with a veth pair (needs root)");
        return;
    }
    RecordedLimit sockets;
    Testing::FakeShim shim;
    shim.m_keep = false;
    PacketDriver driver(&sockets);
    driver.SetInterface(&shim);
    Group group("ETH0");
    group.SetValue("interface", "mrvb0");
    group.SetValue("read_method", read_method != 0 ? "1" : "0");
    group.SetValue("read_limit", "64");
    if (!driver.Reload(&group, kModem)) {
        state.SkipWithError("the driver did not open");
        return;
    }
    const int sender = socket(AF_PACKET, SOCK_RAW | SOCK_CLOEXEC, 0);
    sockaddr_ll to{};
    to.sll_family = AF_PACKET;
    to.sll_ifindex = static_cast<int>(if_nametoindex("mrvb1"));
    bind(sender, reinterpret_cast<sockaddr*>(&to), sizeof(to));
    Testing::Bytes frame = Testing::Frame(kBroadcast, kStation, 512);
    frame[12] = 0x88;
    frame[13] = 0xb5;
    for (auto _ : state) {
        const int target = shim.m_received_count + kBatch;
        for (int i = 0; i < kBatch; ++i) send(sender, frame.data(), frame.size(), 0);
        while (shim.m_received_count < target) {
            pollfd ready{driver.Fd(), POLLIN, 0};
            if (poll(&ready, 1, 1000) <= 0) break;
            driver.OnReadable();
        }
    }
    close(sender);
    shim.SetDriver(nullptr);
    state.SetItemsProcessed(static_cast<int64_t>(shim.m_received_count));
}

void BM_ReceiveWithRecv(benchmark::State& state) { ReceiveOverVeth(state, 0); }
void BM_ReceiveFromRing(benchmark::State& state) { ReceiveOverVeth(state, 1); }
BENCHMARK(BM_ReceiveWithRecv)->UseRealTime();
BENCHMARK(BM_ReceiveFromRing)->UseRealTime();

// A mix of the modem's, broadcast, group and other stations' frames, two VRRP MACs listed.
std::vector<Testing::Bytes> Mix() {
    const uint8_t group[6] = {0x01, 0x00, 0x5e, 0x01, 0x02, 0x03};
    const uint8_t vrrp[6] = {0x00, 0x00, 0x5e, 0x00, 0x01, 0x07};
    const uint8_t* destinations[] = {kModem, kBroadcast, group, kStation, vrrp};
    std::vector<Testing::Bytes> frames;
    for (int i = 0; i < 64; ++i) frames.push_back(Testing::Frame(destinations[i % 5], kStation));
    return frames;
}

void BM_AcceptFrame(benchmark::State& state) {
    Testing::SilenceTraces();
    Testing::MemorySockets sockets;
    PacketDriver driver(&sockets);
    driver.Reload(nullptr, kModem);
    const uint8_t vrrp[6] = {0x00, 0x00, 0x5e, 0x00, 0x01, 0x07};
    const uint8_t other[6] = {0x00, 0x00, 0x5e, 0x00, 0x01, 0x08};
    driver.ModifyVirtualMac(other, true);
    driver.ModifyVirtualMac(vrrp, true);
    const std::vector<Testing::Bytes> frames = Mix();
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(driver.AcceptFrame(frames[i].data()));
        i = (i + 1) % frames.size();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_AcceptFrame);

void BM_PlainSixByteCompare(benchmark::State& state) {
    const std::vector<Testing::Bytes> frames = Mix();
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(memcmp(frames[i].data(), kModem, 6) == 0);
        i = (i + 1) % frames.size();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PlainSixByteCompare);

}  // namespace
}  // namespace Morvane
