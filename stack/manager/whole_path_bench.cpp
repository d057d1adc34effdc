// What the remote forwards per core, LAN seam to satellite ring and back.
//
// The program is talvor itself: each configuration (link encryption off, then
// on) runs in a child process that makes a fresh simulated root of the normal
// profile and calls TalvorMain, so the stack is the one the stack manager's
// Init and Reload wire. A timer put in the global loop's list before the start
// (the start's Reset clears the loop's descriptor sets, not its timers) looks,
// from inside the loop, for the remote in the network with its link up;
// then the benchmarks run right there, on the loop's thread, and the child
// ends. While they run the loop does not turn: the benchmark plays the parts
// around the remote that the loop and the simulated hub would play, faster
// than the hub's frame clock:
//
//   inbound   an Ethernet frame handed to the LAN packet driver's device
//             interface as its receive path hands one (AllocRxBuffer, the
//             frame copied in, ReceiveFrame), up the Ethernet column, routed
//             down the satellite column (NAT, GRE, classifier, IPv4 with its
//             UDP session manager, VLAN, encryption, the distributor's core),
//             then pulled slot by slot through the transmit driver's device
//             interface as the burst writer pulls for each assigned slot of
//             the plan (OOB layer, pull engine, link layer, chopper), and
//             written, one burst header and the slots' frames a window, into
//             the simulated FPGA transmit node;
//   outbound  frames the hub's link end sent into the simulated receive ring
//             (/dev/fpga-rx1) read by the receive driver as on a readable
//             event (OOB layer, link layer, decryption, VLAN, router, the
//             Ethernet column's ARP and MAC layers), and the frames the LAN
//             driver would send pulled from its device interface.
//
// The hub's half (its reading of the transmit node, its link end's
// acknowledgements and frames, its IP end) runs between the timed parts: only
// the remote's work is timed, in the thread's CPU time less the clock's own
// cost, and reported as manual time; the simulated transmit node's own share (its writev and window
// step) is counted apart as ring_write. Each path's check fails the case when the packets do not
// come out at the far end (counted at the hub's IP end, or at the LAN seam).
//
// Cases: IP packets of 64, 576 and 1500 bytes (the Ethernet frame 14 more),
// UDP to the hub network (the spoofer, which takes TCP, is not on its way),
// from one source port or a thousand (one flow or a thousand); beside them
// the floor, a memcpy of the frame through as many hand-offs (16) as the
// inbound path has layers from the LAN seam to the transmit node.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "crypto/encryption_key.h"
#include "crypto/text64.h"
#include "drivers/fpga/rx_fpga_driver.h"
#include "drivers/fpga/timeplan_if.h"
#include "drivers/fpga/tx_fpga_driver.h"
#include "drivers/packet/packet_driver.h"
#include "foundation/core/byte_order.h"
#include "foundation/core/mssg_buf.h"
#include "foundation/core/sys_path.h"
#include "foundation/loop/event_loop.h"
#include "foundation/loop/tick.h"
#include "foundation/loop/time_keeper.h"
#include "foundation/options/param_set.h"
#include "link/enc_layer.h"
#include "platform/hub/sim_hub.h"
#include "platform/profiles/sim_profiles.h"
#include "platform/sim/sim_fpga.h"
#include "platform/sim/sim_fpga_rx.h"
#include "platform/sim/sim_fpga_tx.h"
#include "stack/error/startup_state.h"
#include "stack/manager/remote_stack_mgr.h"
#include "stack/startup/sim_hub_runner.h"
#include "stack/startup/talvor_entry.h"
#include "uapi/fpga/fpga_if.h"

namespace {

using namespace Morvane;

constexpr uint32_t kSerial = 4343;
constexpr uint32_t kEntryBoundMs = 120000;
constexpr uint32_t kTimeslots = 400;
constexpr uint32_t kTrafficSlots = 384;
constexpr uint32_t kSymbolRate = 10000000;
constexpr uint32_t kRxAlign = 16;  // as the packet driver asks for its receive buffers
constexpr uint32_t kRxReserve = 2;
// Packets a batch takes in at the LAN seam before the slots are served (a
// burst of a LAN host's traffic),
constexpr uint32_t kInboundBatch = 16;
// and no more bytes than the distributor's queue takes at once at the
// channel rate of the inroute.
constexpr uint32_t kInboundBatchBytes = 6000;
// Frames the hub's end sends per batch: within the receive ring's 16
// descriptors.
constexpr uint32_t kOutboundBatch = 8;
// Rounds of slots and acknowledgements a batch may take.
constexpr int kMaxRounds = 16;
const uint8_t kHostMac[6] = {0x02, 0x00, 0x5e, 0x77, 0x00, 0x64};
const uint8_t kHostIp[4] = {192, 168, 77, 100};
const uint8_t kHubNetIp[4] = {10, 78, 0, 1};
const uint8_t kModemIp[4] = {192, 168, 77, 1};

bool g_encryption = false;
// Why no packet made it through the remote once in the network; every case
// then reports it instead of figures.
std::string g_path_error;

// The thread's CPU time: on a shared machine the wall clock takes in the
// time others run. Reading it is a system call, whose own cost (ClockPair,
// measured once) each timed part has taken off.
uint64_t NowNs() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return uint64_t(now.tv_sec) * 1000000000u + uint64_t(now.tv_nsec);
}

// The least of many back-to-back reads: what one read adds to a timed part.
uint64_t ClockPair() {
    static const uint64_t cost = [] {
        uint64_t least = UINT64_MAX;
        for (int i = 0; i < 2000; ++i) {
            const uint64_t a = NowNs();
            const uint64_t b = NowNs();
            least = std::min(least, b - a);
        }
        return least;
    }();
    return cost;
}

// A part's time less the clock's own.
uint64_t Since(uint64_t start) {
    const uint64_t took = NowNs() - start;
    return took > ClockPair() ? took - ClockPair() : 0;
}

uint16_t IpChecksum(const uint8_t* header, size_t length) {
    uint32_t sum = 0;
    for (size_t i = 0; i + 1 < length; i += 2) sum += uint32_t(header[i]) << 8 | header[i + 1];
    while (sum >> 16) sum = (sum & 0xffff) + (sum >> 16);
    return static_cast<uint16_t>(~sum);
}

// An IPv4 UDP packet of ip_length bytes, no UDP checksum.
std::vector<uint8_t> UdpPacket(const uint8_t src[4], const uint8_t dst[4], uint16_t sport,
                               uint16_t dport, uint32_t ip_length, uint16_t id) {
    std::vector<uint8_t> p(ip_length, 0);
    p[0] = 0x45;
    StoreBe16(&p[2], static_cast<uint16_t>(ip_length));
    StoreBe16(&p[4], id);
    p[8] = 64;
    p[9] = 17;
    std::memcpy(&p[12], src, 4);
    std::memcpy(&p[16], dst, 4);
    StoreBe16(&p[10], IpChecksum(p.data(), 20));
    StoreBe16(&p[20], sport);
    StoreBe16(&p[22], dport);
    StoreBe16(&p[24], static_cast<uint16_t>(ip_length - 20));
    for (uint32_t i = 28; i < ip_length; ++i) p[i] = static_cast<uint8_t>(i * 7);
    return p;
}

std::vector<uint8_t> EthernetFrame(const uint8_t dst[6], const uint8_t src[6], uint16_t type,
                                   const std::vector<uint8_t>& payload) {
    std::vector<uint8_t> f(14 + payload.size());
    std::memcpy(&f[0], dst, 6);
    std::memcpy(&f[6], src, 6);
    StoreBe16(&f[12], type);
    std::memcpy(&f[14], payload.data(), payload.size());
    return f;
}

// The hub network's end of the remote's traffic: counts and releases.
class CountingSink : public HubIpSink {
  public:
    void OnPacket(MssgBuf* packet, uint16_t vlan) override {
        ++m_packets;
        m_bytes += packet->m_length;
        m_vlan = vlan;
        MssgBuf::Release(packet, "whole path sink");
    }
    uint64_t m_packets = 0;
    uint64_t m_bytes = 0;
    uint16_t m_vlan = 0;
};

// The running remote and the hub's end of it.
struct Path {
    RemoteTalvorStackMgr* stack = nullptr;
    PacketDriver* lan = nullptr;
    TxFPGADriver* tx = nullptr;
    RxFPGADriver* rx1 = nullptr;
    Sim::FpgaTdmaTxNode* tx_node = nullptr;
    Sim::FpgaStreamTxNode* hpq_node = nullptr;
    Sim::Hub* hub = nullptr;
    SimHubLink* link = nullptr;
    CountingSink sink;
    std::vector<std::array<uint8_t, 2>> slots;  // pull bytes of the plan's assigned slots
    size_t next_slot = 0;
    uint16_t sequence = 0;
    uint16_t window = 0;
    std::vector<iovec> vector;
    uint8_t header[FPGA_BURST_HEADER_SIZE] = {};
    uint64_t lan_out_packets = 0;
    uint64_t lan_out_bytes = 0;
    uint64_t slots_served = 0;
    uint64_t room_refusals = 0;
    uint64_t heard_bytes = 0;  // of the bursts' frames behind their OOB headers
    uint64_t ring_reads = 0;   // the clock reads of those parts
    uint64_t ring_ns = 0;      // in the simulated transmit node's writev and window step
    uint32_t lan_mtu = 0;      // the packet driver's "mtu", what its reads ask for

    // The frame in at the LAN seam, as the packet driver's receive path
    // hands one up.
    bool LanIn(const uint8_t* frame, uint32_t length) {
        uint8_t* buffer = lan->AllocRxBuffer(lan_mtu, kRxAlign, kRxReserve);
        if (buffer == nullptr) return false;
        std::memcpy(buffer, frame, length);
        return lan->ReceiveFrame(buffer, length);
    }

    // The plan's slots served until the transmit path has nothing more: one
    // pull per slot, one writev per window into the transmit node, as the
    // burst writer does. Frames served.
    uint32_t ServeSlots() {
        uint32_t served = 0;
        for (;;) {
            const uint32_t room = tx_node->AnnouncedLength();
            if (room < 2) {
                ++room_refusals;
                return served;
            }
            uint32_t frames = 0;
            vector[0].iov_base = header;
            vector[0].iov_len = sizeof header;
            while (frames + 1 < room) {
                const auto& slot = slots[next_slot];
                next_slot = (next_slot + 1) % slots.size();
                uint8_t request[TxFPGADriver::kPullRequestSize] = {1, 1, 0, 0, 0, 0, 0, 0, 0};
                request[4] = slot[1];
                request[6] = slot[0];
                uint32_t length = 0;
                uint8_t* frame = tx->PullTxFrame(request, &length);
                if (frame == nullptr) break;
                if (length < FPGA_CARRIER_WORD_SIZE) {
                    tx->FreeRxBuffer(frame);
                    continue;
                }
                StoreBe32(frame, request[2] == 1 ? 1u : 0u);
                vector[1 + frames].iov_base = frame;
                vector[1 + frames].iov_len = length;
                ++frames;
            }
            if (frames == 0) return served;
            StoreBe32(header + FPGA_BURST_FRAMES, frames);
            const uint64_t start = NowNs();
            tx_node->StepWindow(sequence, window);
            window = static_cast<uint16_t>(window + 1);
            tx_node->Writev(vector.data(), static_cast<int>(frames) + 1);
            ring_ns += Since(start);
            ++ring_reads;
            for (uint32_t i = 1; i <= frames; ++i)
                tx->FreeRxBuffer(static_cast<uint8_t*>(vector[i].iov_base));
            served += frames;
            slots_served += frames;
        }
    }

    // The hub reads what the remote sent (untimed).
    void HubHears() {
        std::vector<Sim::FpgaTdmaTxNode::Burst> bursts = tx_node->Bursts();
        tx_node->ClearBursts();
        for (const auto& burst : bursts) {
            const size_t frames = std::min<size_t>(burst.m_taken, burst.m_frames.size());
            for (size_t i = 0; i < frames; ++i) {
                const auto& frame = burst.m_frames[i];
                hub->HearFrame(Sim::Hub::kBurst, frame.data(), frame.size());
                if (frame.size() > Sim::Hub::kBodyOffset)
                    heard_bytes += frame.size() - Sim::Hub::kBodyOffset;
            }
        }
        if (hpq_node != nullptr) {
            while (hpq_node->QueuedFrames() != 0) {
                const Sim::FrameBytes frame = hpq_node->TakeFrame();
                hub->HearFrame(Sim::Hub::kHpq, frame.data(), frame.size());
            }
            hpq_node->Refresh();
        }
        hub->ClearHeard();
    }

    // The frames the LAN driver would send.
    uint32_t LanOut() {
        uint32_t count = 0;
        uint32_t length = 0;
        while (uint8_t* frame = lan->PullTxFrame(nullptr, &length)) {
            ++count;
            lan_out_bytes += length;
            lan->FreeRxBuffer(frame);
        }
        lan_out_packets += count;
        return count;
    }
};

Path g_path;

std::string EncStats();

// Bytes of IP packet per case.
std::vector<std::vector<uint8_t>> InboundFrames(uint32_t ip_length, uint32_t flows) {
    std::vector<std::vector<uint8_t>> frames;
    const uint8_t* modem_mac = g_path.lan->InterfaceMac();
    for (uint32_t f = 0; f < flows; ++f) {
        frames.push_back(
            EthernetFrame(modem_mac, kHostMac, 0x0800,
                          UdpPacket(kHostIp, kHubNetIp, static_cast<uint16_t>(20000 + f), 9,
                                    ip_length, static_cast<uint16_t>(f))));
    }
    return frames;
}

// With WHOLE_PATH_PERF_CONTROL naming perf record's control FIFO (perf
// record -D -1 --control fifo:PATH), the profile takes the cases' loops only,
// not the remote's network entry around them.
void Profile(bool on) {
    static const char* path = getenv("WHOLE_PATH_PERF_CONTROL");
    if (path == nullptr || *path == '\0') return;
    static int fd = open(path, O_WRONLY);
    if (fd < 0) return;
    const char* command = on ? "enable\n" : "disable\n";
    if (::write(fd, command, std::strlen(command)) < 0) return;
}

// Runs one timed part and adds its time to the sum.
template <typename F>
void Timed(uint64_t* sum, F&& part) {
    const uint64_t start = NowNs();
    part();
    *sum += Since(start);
}

void BM_Inbound(benchmark::State& state) {
    if (!g_path_error.empty()) return state.SkipWithError(g_path_error.c_str());
    const uint32_t ip_length = static_cast<uint32_t>(state.range(0));
    const uint32_t flows = static_cast<uint32_t>(state.range(1));
    Path& p = g_path;
    const auto frames = InboundFrames(ip_length, flows);
    const uint32_t batch =
        std::max<uint32_t>(1, std::min(kInboundBatch, kInboundBatchBytes / ip_length));
    const uint64_t delivered_before = p.sink.m_packets;
    const uint64_t heard_before = p.heard_bytes;
    size_t next = 0;
    uint64_t sent = 0;
    uint64_t lan_ns = 0, sat_ns = 0, ack_ns = 0;
    const uint64_t ring_before = p.ring_ns;
    Profile(true);
    for (auto _ : state) {
        const uint64_t before = lan_ns + sat_ns + ack_ns;
        const uint64_t reads_before = p.ring_reads;
        Timed(&lan_ns, [&] {
            for (uint32_t i = 0; i < batch; ++i) {
                const auto& f = frames[next];
                next = next + 1 == frames.size() ? 0 : next + 1;
                p.LanIn(f.data(), static_cast<uint32_t>(f.size()));
            }
        });
        // The link's send window may hold the batch back until the hub's
        // acknowledgements come in: served and acknowledged in rounds.
        for (int round = 0; round < kMaxRounds; ++round) {
            uint32_t served = 0;
            Timed(&sat_ns, [&] { served = p.ServeSlots(); });
            if (served == 0) break;
            p.HubHears();
            p.link->GetEnd().Pump(64);
            Timed(&ack_ns, [&] {
                p.rx1->OnReadable();
                p.LanOut();
            });
        }
        // The ring's own two reads of the clock sat inside the pulls' parts.
        sat_ns -= std::min(sat_ns, 2 * (p.ring_reads - reads_before) * ClockPair());
        sent += batch;
        state.SetIterationTime(double(lan_ns + sat_ns + ack_ns - before) / 1e9);
    }
    Profile(false);
    // Encrypted, the simulated hub cannot read the remote's chopped packets
    // (it deciphers each segment before putting them together): what reached
    // it is then counted by the bytes it heard, at least the packets' own.
    const uint64_t heard = p.heard_bytes - heard_before;
    const uint64_t delivered = g_encryption ? std::min<uint64_t>(sent, heard / ip_length)
                                            : p.sink.m_packets - delivered_before;
    if (delivered + 4 * batch < sent) {
        state.SkipWithError(("only " + std::to_string(delivered) + " of " + std::to_string(sent) +
                             " packets reached the hub network" + EncStats() + ", heard " +
                             std::to_string(heard) + ", served " + std::to_string(p.slots_served))
                                .c_str());
        return;
    }
    state.SetItemsProcessed(int64_t(delivered));
    state.SetBytesProcessed(int64_t(delivered) * ip_length);
    const uint64_t ring_ns = p.ring_ns - ring_before;
    const double total = double(lan_ns + sat_ns + ack_ns);
    state.counters["lan_to_queue"] = double(lan_ns) / total;
    state.counters["queue_to_ring"] = double(sat_ns - ring_ns) / total;
    state.counters["ring_write"] = double(ring_ns) / total;
    state.counters["acks_in"] = double(ack_ns) / total;
    state.counters["buffers_out"] = double(MssgBuf::Total() - MssgBuf::FreeCount());
    state.counters["Mbit/s"] =
        benchmark::Counter(double(delivered) * ip_length * 8 / 1e6, benchmark::Counter::kIsRate);
}

void BM_Outbound(benchmark::State& state) {
    if (!g_path_error.empty()) return state.SkipWithError(g_path_error.c_str());
    const uint32_t ip_length = static_cast<uint32_t>(state.range(0));
    const uint32_t flows = static_cast<uint32_t>(state.range(1));
    Path& p = g_path;
    std::vector<std::vector<uint8_t>> packets;
    for (uint32_t f = 0; f < flows; ++f)
        packets.push_back(UdpPacket(kHubNetIp, kHostIp, 9, static_cast<uint16_t>(20000 + f),
                                    ip_length, static_cast<uint16_t>(f)));
    const uint64_t out_before = p.lan_out_packets;
    size_t next = 0;
    uint64_t sent = 0;
    uint64_t rx_ns = 0, lan_ns = 0, ack_ns = 0;
    const uint64_t ring_before = p.ring_ns;
    Profile(true);
    for (auto _ : state) {
        for (uint32_t i = 0; i < kOutboundBatch; ++i) {
            const auto& bytes = packets[next];
            next = next + 1 == packets.size() ? 0 : next + 1;
            MssgBuf* packet = MssgBuf::Allocate("whole path hub", MssgBuf::kNormalHeadroom);
            if (packet == nullptr ||
                !packet->Append(static_cast<uint32_t>(bytes.size()), bytes.data())) {
                if (packet) MssgBuf::Release(packet, "whole path hub");
                continue;
            }
            p.link->GetIpEnd().Send(packet, p.sink.m_vlan);
        }
        p.link->GetEnd().Pump(kOutboundBatch + 4);
        const uint64_t before = rx_ns + lan_ns + ack_ns;
        const uint64_t reads_before = p.ring_reads;
        Timed(&rx_ns, [&] { p.rx1->OnReadable(); });
        Timed(&lan_ns, [&] { p.LanOut(); });
        Timed(&ack_ns, [&] { p.ServeSlots(); });
        ack_ns -= std::min(ack_ns, 2 * (p.ring_reads - reads_before) * ClockPair());
        p.HubHears();
        sent += kOutboundBatch;
        state.SetIterationTime(double(rx_ns + lan_ns + ack_ns - before) / 1e9);
    }
    Profile(false);
    const uint64_t out = p.lan_out_packets - out_before;
    if (out + 4 * kOutboundBatch < sent) {
        state.SkipWithError(("only " + std::to_string(out) + " of " + std::to_string(sent) +
                             " packets reached the LAN seam")
                                .c_str());
        return;
    }
    state.SetItemsProcessed(int64_t(out));
    state.SetBytesProcessed(int64_t(out) * ip_length);
    const uint64_t ring_ns = p.ring_ns - ring_before;
    const double total = double(rx_ns + lan_ns + ack_ns);
    state.counters["ring_to_lan"] = double(rx_ns) / total;
    state.counters["lan_pull"] = double(lan_ns) / total;
    state.counters["acks_out"] = double(ack_ns - ring_ns) / total;
    state.counters["ring_write"] = double(ring_ns) / total;
    state.counters["buffers_out"] = double(MssgBuf::Total() - MssgBuf::FreeCount());
    state.counters["Mbit/s"] =
        benchmark::Counter(double(out) * ip_length * 8 / 1e6, benchmark::Counter::kIsRate);
}

// The floor: the frame copied through as many hand-offs as the path has
// layers, each into a buffer of its own.
void BM_Floor(benchmark::State& state) {
    const uint32_t ip_length = static_cast<uint32_t>(state.range(0));
    const int hops = static_cast<int>(state.range(1));
    std::vector<std::vector<uint8_t>> buffers(hops + 1, std::vector<uint8_t>(2048));
    for (uint32_t i = 0; i < ip_length + 14; ++i) buffers[0][i] = static_cast<uint8_t>(i);
    for (auto _ : state) {
        for (int h = 0; h < hops; ++h) {
            std::memcpy(buffers[h + 1].data(), buffers[h].data(), ip_length + 14);
            benchmark::DoNotOptimize(buffers[h + 1].data());
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * ip_length);
    state.counters["Mbit/s"] = benchmark::Counter(double(state.iterations()) * ip_length * 8 / 1e6,
                                                  benchmark::Counter::kIsRate);
}

void RegisterCases() {
    const char* enc = g_encryption ? "enc:1" : "enc:0";
    for (const char* path : {"Inbound", "Outbound"}) {
        auto* fn = std::strcmp(path, "Inbound") == 0 ? &BM_Inbound : &BM_Outbound;
        benchmark::RegisterBenchmark((std::string("WholePath/") + path + "/" + enc).c_str(), fn)
            ->ArgNames({"bytes", "flows"})
            ->ArgsProduct({{64, 576, 1500}, {1, 1000}})
            ->UseManualTime()
            ->Unit(benchmark::kNanosecond);
    }
    if (!g_encryption) {
        benchmark::RegisterBenchmark("WholePath/Floor", &BM_Floor)
            ->ArgNames({"bytes", "hops"})
            ->ArgsProduct({{64, 576, 1500}, {16}});
    }
}

// Finds the running remote, the drivers and nodes of the path, and the hub.
bool FindPath(std::string* why) {
    Path& p = g_path;
    p.stack = dynamic_cast<RemoteTalvorStackMgr*>(GetStartupState().m_stack_mgr);
    if (p.stack == nullptr) return *why = "no remote stack", false;
    p.lan = p.stack->m_packet_driver;
    p.tx = p.stack->m_tx_driver;
    p.rx1 = p.stack->m_rx1_driver;
    if (p.lan) p.lan_mtu = static_cast<uint32_t>(p.lan->Params().GetInt(PacketDriver::kMtu));
    SimHubRunner* runner = SimHubRunner::Running();
    if (!p.lan || !p.tx || !p.rx1 || !runner) return *why = "missing drivers or hub", false;
    p.hub = runner->GetHub();
    p.link = runner->GetLink();
    Sim::FpgaModule& module = Sim::FpgaModule::Shared();
    p.tx_node = module.Find<Sim::FpgaTdmaTxNode>(Sim::kHubTdmaTxNode);
    p.hpq_node = module.Find<Sim::FpgaStreamTxNode>(Sim::kHubHpqNode);
    if (!p.hub || !p.link || !p.tx_node) return *why = "no hub nodes", false;
    const OOB::timeplan_if& plan = p.tx->TimePlanForTest();
    for (uint32_t i = 0; i < std::min<uint32_t>(plan.TotalSlots(), OOB::timeplan_if::kMaxSlots);
         ++i) {
        const uint8_t* entry = plan.Entry(i);
        if (entry && (entry[1] & OOB::timeplan_if::kAssignedBit))
            p.slots.push_back(
                {static_cast<uint8_t>(entry[1] & 0x1f), static_cast<uint8_t>(entry[2] & 0x3f)});
    }
    if (p.slots.empty()) return *why = "no assigned slot in the plan", false;
    p.vector.resize(Sim::FpgaTdmaTxNode::kMaxElements);
    p.link->GetIpEnd().SetSink(&p.sink);
    return true;
}

std::string EncStatsOf(const char* side, EncLayer* layer) {
    if (layer == nullptr) return std::string(", no ") + side + " encryption layer";
    ParamSet& stats = layer->UpdateStats();
    std::string text = std::string(", ") + side + " encryption " +
                       (layer->Params().GetInt("enc_layer_enabled") != 0 ? "enabled" : "disabled") +
                       ":";
    for (int i = 0; i < static_cast<int>(stats.Count()); ++i) {
        const Value& value = stats.GetValue(i);
        text += std::string(" ") + stats.GetName(i) + "=" +
                (value.AsString() ? std::string(value.AsString()) : std::to_string(value.AsUInt()));
    }
    return text;
}

std::string EncStats() {
    return EncStatsOf("remote", &g_path.stack->m_enc_layer) +
           EncStatsOf("hub", g_path.link->GetEnd().GetEncLayer());
}

// The LAN host's ARP request for the modem, so the remote knows the host's
// MAC for the outbound; and one packet each way to learn the VLAN and warm
// the path.
bool Prime(std::string* why) {
    Path& p = g_path;
    std::vector<uint8_t> arp(28);
    StoreBe16(&arp[0], 1);
    StoreBe16(&arp[2], 0x0800);
    arp[4] = 6;
    arp[5] = 4;
    StoreBe16(&arp[6], 1);
    std::memcpy(&arp[8], kHostMac, 6);
    std::memcpy(&arp[14], kHostIp, 4);
    std::memcpy(&arp[24], kModemIp, 4);
    const uint8_t broadcast[6] = {0xff, 0xff, 0xff, 0xff, 0xff, 0xff};
    auto frame = EthernetFrame(broadcast, kHostMac, 0x0806, arp);
    p.LanIn(frame.data(), static_cast<uint32_t>(frame.size()));
    p.LanOut();
    uint32_t accepted = 0;
    EncLayer* hub_enc = p.link->GetEnd().GetEncLayer();
    auto hub_took = [&] {
        if (!g_encryption) return p.sink.m_packets != 0;
        ParamSet& stats = hub_enc->UpdateStats();
        return stats.GetUInt("Decrypted") + stats.GetUInt("FailedToDecrypt") != 0;
    };
    for (int round = 0; round < 20 && !hub_took(); ++round) {
        auto in = InboundFrames(200, 1);
        accepted += p.LanIn(in[0].data(), static_cast<uint32_t>(in[0].size()));
        p.ServeSlots();
        p.HubHears();
        p.link->GetEnd().Pump(64);
        p.rx1->OnReadable();
        p.LanOut();
    }
    if (!hub_took()) {
        *why = "no packet of the LAN host reached the hub network (" +
               std::to_string(p.slots_served) + " slots served, " +
               std::to_string(p.room_refusals) + " without room, " +
               std::to_string(p.slots.size()) + " slots in the plan, the hub's end took " +
               std::to_string(p.link->FramesIn()) + " frames and delivered " +
               std::to_string(p.link->Delivered()) + ", the LAN seam took " +
               std::to_string(accepted) + ")" + EncStats();
        return false;
    }
    // The LAN's VLAN as the hub heard it; the remote's untagged LAN is VLAN 1.
    if (p.sink.m_vlan == 0) p.sink.m_vlan = 1;
    const uint64_t out_before = p.lan_out_packets;
    for (int round = 0; round < 20 && p.lan_out_packets == out_before; ++round) {
        MssgBuf* packet = MssgBuf::Allocate("whole path hub", MssgBuf::kNormalHeadroom);
        const auto bytes = UdpPacket(kHubNetIp, kHostIp, 9, 20000, 200, 1);
        if (packet == nullptr) break;
        if (!packet->Append(static_cast<uint32_t>(bytes.size()), bytes.data())) {
            MssgBuf::Release(packet, "whole path hub");
            break;
        }
        p.link->GetIpEnd().Send(packet, p.sink.m_vlan);
        p.link->GetEnd().Pump(64);
        p.rx1->OnReadable();
        p.LanOut();
        p.ServeSlots();
        p.HubHears();
    }
    if (p.lan_out_packets == out_before) {
        *why = "no packet of the hub network reached the LAN seam" + EncStats();
        return false;
    }
    return true;
}

int g_saved_stdout = -1;

// Every 100 ms on the global loop (whose timer list the start's Reset keeps).
class Starter : public BaseTimer {
  public:
    Starter() : BaseTimer("whole path bench", &GlobalEventLoop()) { Arm(); }
    void Arm() {
        timeval now{};
        GetWallClock(&now);
        now.tv_usec += 100000;
        if (now.tv_usec >= 1000000) {
            now.tv_usec -= 1000000;
            ++now.tv_sec;
        }
        m_expiry_sec = static_cast<int32_t>(now.tv_sec);
        m_expiry_usec = static_cast<int32_t>(now.tv_usec);
        GlobalEventLoop().AddTimer(this);
    }
    void Expire(const timeval&) override {
        m_waited_ms += 100;
        SimHubRunner* runner = SimHubRunner::Running();
        const bool up = runner && runner->GetHub() && runner->GetHub()->InNetwork() &&
                        runner->GetLink() &&
                        std::strcmp(runner->GetLink()->SessionState(), "Established") == 0;
        // A few more frames of the hub once up, so the plan and keys settle.
        if ((!up && m_waited_ms < kEntryBoundMs) || (up && m_settle++ < 20)) {
            Arm();
            return;
        }
        dup2(g_saved_stdout, 1);
        std::string why;
        if (!up) {
            std::fprintf(stderr, "whole path: the remote did not enter the network within %u ms\n",
                         kEntryBoundMs);
            _exit(2);
        }
        if (!FindPath(&why)) {
            std::fprintf(stderr, "whole path: %s\n", why.c_str());
            _exit(3);
        }
        if (!Prime(&why)) g_path_error = why;
        std::fprintf(stderr, "whole path: remote in the network (encryption %s), %zu slots\n",
                     g_encryption ? "on" : "off", g_path.slots.size());
        RegisterCases();
        benchmark::RunSpecifiedBenchmarks();
        benchmark::Shutdown();
        std::fflush(stdout);
        std::fflush(stderr);
        _exit(0);
    }

  private:
    uint32_t m_waited_ms = 0;
    uint32_t m_settle = 0;
};

// key = value in the file's lines, the line of that key replaced.
void SetKey(const std::string& path, const std::string& key, const std::string& value) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    std::string all = text.str();
    const std::string start = "\n" + key + " = ";
    const size_t at = all.find(start);
    if (at == std::string::npos) return;
    const size_t end = all.find('\n', at + 1);
    all.replace(at, end - at, start + value);
    std::ofstream(path) << all;
}

void AppendText(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::app);
    out << text;
}

std::string StaticKeyGroup() {
    EncryptionKey key;
    uint8_t bytes[32];
    for (int i = 0; i < 32; ++i) bytes[i] = static_cast<uint8_t>(0x31 * i + 7);
    (void)key.SetBytes(bytes, sizeof bytes);
    Morvane::string text;
    FormatKeyText(key, &text);
    return std::string(
               "[ENC]\nenc_layer_enabled = 1\nenc_algorithm = AES\nenc_algorithm_mode = CBC\n"
               "enc_static = 1\nenc_key = ") +
           text.c_str() + "\n";
}

// One configuration in this process: a fresh root, talvor on it, the cases
// once the remote is in.
int RunConfiguration(bool encryption, const std::string& root) {
    g_encryption = encryption;
    std::string error;
    if (!Sim::CreateProfileRoot(root, "normal", 0, 0, 0, kSerial, &error)) {
        std::fprintf(stderr, "whole path: %s\n", error.c_str());
        return 1;
    }
    // A busy inroute: most of a larger frame's slots are the remote's, at a
    // symbol rate whose channel rate lets the distributor queue a batch.
    const std::string hub_file = root + Sim::kSimHubFile;
    SetKey(hub_file, "timeslots", std::to_string(kTimeslots));
    SetKey(hub_file, "traffic_slots", std::to_string(kTrafficSlots));
    SetKey(hub_file, "symbol_rate", std::to_string(kSymbolRate));
    if (encryption) {
        const std::string group = StaticKeyGroup();
        AppendText(root + "/etc/morvane/talvor/talvor.opt", group);
        AppendText(root + Sim::kSimHubFile, group);
    }
    setenv("MORVANE_SYSROOT", root.c_str(), 1);
    // talvor's traces go to a file of the root; the benchmark's table to stdout.
    g_saved_stdout = dup(1);
    const std::string log = root + "/talvor.out";
    std::FILE* out = std::freopen(log.c_str(), "w", stdout);
    (void)out;
    static Starter starter;
    const char* argv[] = {"talvor", "debug"};
    TalvorMain(2, argv);
    dup2(g_saved_stdout, 1);
    std::fprintf(stderr, "whole path: talvor ended before the benchmarks\n");
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    int status = 0;
    // WHOLE_PATH_ENCRYPTION=off or on runs that configuration alone: perf
    // unwinds only the first child it sees.
    const char* only = getenv("WHOLE_PATH_ENCRYPTION");
    for (bool encryption : {false, true}) {
        if (only && *only && std::strcmp(only, encryption ? "on" : "off") != 0) continue;
        // The parent makes the root and removes it: the child ends by _exit.
        char pattern[] = "/tmp/mrv_whole_path_XXXXXX";
        if (mkdtemp(pattern) == nullptr) return 1;
        const std::string root = pattern;
        std::fflush(stdout);
        const pid_t child = fork();
        if (child == 0) _exit(RunConfiguration(encryption, root));
        int child_status = 0;
        if (child < 0 || waitpid(child, &child_status, 0) != child || !WIFEXITED(child_status) ||
            WEXITSTATUS(child_status) != 0) {
            std::fprintf(stderr, "whole path: the run with encryption %s failed (status %d)\n",
                         encryption ? "on" : "off", child_status);
            status = 1;
        }
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
    }
    return status;
}
