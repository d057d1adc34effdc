// One spoofed bulk transfer, per segment of 1000 bytes: the LAN client's
// segment into the terminal's manager (local side, in-order buffer, send
// path), across the test satellite hop, into the hub's manager (remote side,
// retransmission queue) and out to the far host, whose acknowledgement of
// what it took empties that queue and goes back as a forward
// acknowledgement; the client sends within the window its spoofer offers.
// The flow runs beside 0, 999 or 9999 other live sessions (the argument
// counts them all), which the managers' tables and timers carry. Beside it
// a plain loop that copies the same segments into buffers, and the far
// host's acknowledgements, and releases them. Both loops build each
// segment the same way (template copied, sequence number and checksum
// written).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>

#include "accel/spoof/spoof_mgr.h"
#include "accel/testing/spoof_harness.h"
#include "accel/testing/spoof_link.h"
#include "foundation/core/byte_order.h"
#include "foundation/net/checksum.h"
#include "foundation/testing/bench_compare.h"

namespace {

using namespace Morvane;
using namespace Morvane::Testing;

constexpr uint32_t kPayload = 1000;

// A buffer of the template with its sequence (or acknowledgement) number.
MssgBuf* Stamp(const Bytes& wire, uint32_t seq, uint32_t ack, uint32_t level) {
    MssgBuf* buffer = MssgBuf::Allocate("bench", 128);
    (void)!buffer->Append(static_cast<uint32_t>(wire.size()), wire.data());
    uint8_t* ip = buffer->Data() + 4;
    StoreBe32(ip + 24, seq);
    StoreBe32(ip + 28, ack);
    TcpSetChecksum(ip);
    buffer->m_flags = kSpoofFlagAccelerate;
    buffer->m_service_level = level;
    return buffer;
}

// Another connection's handshake from the client port given; false when a
// step was refused.
bool OpenOther(Link& link, uint16_t sport) {
    Segment syn = link.Client(5000, 0, kSyn);
    syn.sport = sport;
    if (!link.FromClient(syn)) return false;
    link.pair.Settle();
    Segment synack = link.Far(90000, 5001, kSyn | kAck);
    synack.dport = sport;
    if (!link.FromFar(synack)) return false;
    link.pair.Settle();
    Segment ack = link.Client(5001, 90001, kAck);
    ack.sport = sport;
    if (!link.FromClient(ack)) return false;
    link.pair.Settle();
    link.ToClient();
    link.ToFar();
    return true;
}

void OursTransfer(benchmark::State& state) {
    Link link("[SPOOF]\nspoof_passthru=0\nspoof_timeout=1000\n");
    link.level = 1;
    if (!link.Open(65535, 65535)) {
        state.SkipWithError("the connection did not open");
        return;
    }
    SpoofSession* const session = link.Terminal();
    for (int64_t i = 1; i < state.range(0); ++i) {
        if (!OpenOther(link, static_cast<uint16_t>(10000 + i))) {
            state.SkipWithError("another connection did not open");
            return;
        }
    }
    const Bytes data = link.Client(1001, 70001, kAck | kPsh, Bytes(kPayload, 7)).Wire();
    Segment far_ack = link.Far(70001, 1001, kAck);
    far_ack.window = 65535;
    const Bytes ack = far_ack.Wire();
    uint32_t seq = 1001;
    // The client sends within the window its spoofer offers, as a TCP does.
    uint32_t acked = 1001;
    uint32_t window = link.pair.Remote().AdvertisedWindow(session, false, false);
    uint32_t received = 1001;
    uint32_t acknowledged = 1001;
    uint32_t sent = 0;
    bool stalled = false;
    // The far host takes in order what reached it and acknowledges what it
    // took; the client reads its spoofer's acknowledgements.
    auto hosts = [&] {
        for (const MssgBuf* b : link.pair.m_hub_lan.m_taken) {
            const uint8_t* ip = b->Data() + 4;
            if (LoadBe32(ip + 24) == received) received += LoadBe16(ip + 2) - 40u;
        }
        link.pair.m_hub_lan.Clear();
        if (received != acknowledged) {
            acknowledged = received;
            MssgBuf* buffer = Stamp(ack, 70001, received, link.level);
            if (!link.pair.Hub().PushDown(buffer)) MssgBuf::Release(buffer, "bench");
        }
        for (const MssgBuf* b : link.pair.m_remote_lan.m_taken) {
            const uint8_t* ip = b->Data() + 4;
            const uint32_t a = LoadBe32(ip + 28);
            if (static_cast<int32_t>(a - acked) >= 0) {
                acked = a;
                window = LoadBe16(ip + 34);
            }
        }
        link.pair.m_remote_lan.Clear();
    };
    for (auto _ : state) {
        for (int wait = 0; seq + kPayload - acked > window; ++wait) {
            if (wait > 1000) {
                stalled = true;
                break;
            }
            link.pair.Advance(25);
            link.pair.Settle();
            hosts();
        }
        if (stalled) break;
        if (!link.pair.Remote().PushDown(Stamp(data, seq, 70001, link.level))) break;
        seq += kPayload;
        link.pair.DeliverToHub();
        hosts();
        if (++sent % 16 == 0) {
            // The forward acknowledgements fall due and cross back.
            link.pair.Advance(200);
            link.pair.Settle();
            hosts();
        }
    }
    // Every segment was taken and nearly all reached the far host.
    if (stalled || session->m_rst_needed || session->Nr() != seq || seq - received > 64 * kPayload)
        state.SkipWithError("the transfer stalled");
    state.SetItemsProcessed(state.iterations());
}

void CopyTransfer(benchmark::State& state) {
    Link link("[SPOOF]\nspoof_passthru=0\n");
    const Bytes data = link.Client(1001, 70001, kAck | kPsh, Bytes(kPayload, 7)).Wire();
    const Bytes ack = link.Far(70001, 1001, kAck).Wire();
    uint32_t seq = 1001;
    MssgQueue held("bench");
    for (auto _ : state) {
        MssgBuf* buffer = Stamp(data, seq, 70001, 1);
        seq += kPayload;
        // The copy a hop makes, then the copy out to the far host.
        MssgBuf* copy = MssgBuf::Clone(buffer, "bench copy");
        MssgBuf::Release(buffer, "bench");
        held.PushBack(copy);
        MssgBuf::Release(Stamp(ack, 70001, seq, 1), "bench");
        while (MssgBuf* b = held.First()) MssgBuf::Release(held.Remove(b), "bench");
    }
    while (MssgBuf* b = held.First()) MssgBuf::Release(held.Remove(b), "bench");
    state.SetItemsProcessed(state.iterations());
}

void Register() {
    for (auto* b : {benchmark::RegisterBenchmark("ours/SpoofedTransferPerSegment", OursTransfer),
                    benchmark::RegisterBenchmark("loop/SpoofedTransferPerSegment", CopyTransfer)})
        b->Arg(1)->Arg(1000)->Arg(10000)->MinTime(0.1)->Repetitions(6);
}

}  // namespace

int main(int argc, char** argv) {
    SilenceTraces();
    Register();
    return Morvane::Testing::RunComparison(argc, argv);
}
