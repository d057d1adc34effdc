// One spoofed bulk transfer, per segment of 1000 bytes: the LAN client's
// segment into the terminal's manager (local side, in-order buffer, send
// path), across the test satellite hop, into the hub's manager (remote side,
// retransmission queue) and out to the far host, whose acknowledgement of
// every second segment empties that queue and goes back as a forward
// acknowledgement. Beside it a plain loop that copies the same segments
// into buffers and releases them. Both loops build each segment the same
// way (template copied, sequence number and checksum written).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>

#include "accel/spoof/spoof_mgr.h"
#include "accel/testing/spoof_harness.h"
#include "accel/testing/spoof_link.h"
#include "foundation/core/byte_order.h"
#include "foundation/testing/bench_compare.h"
#include "net/ipv4/checksum.h"

namespace {

using namespace Morvane;
using namespace Morvane::Testing;

constexpr uint32_t kPayload = 1000;

// A buffer of the template with its sequence (or acknowledgement) number.
MssgBuf* Stamp(const Bytes& wire, uint32_t seq, uint32_t ack, uint32_t level) {
    MssgBuf* buffer = MssgBuf::Allocate("bench", 128);
    buffer->Append(static_cast<uint32_t>(wire.size()), wire.data());
    uint8_t* ip = buffer->Data() + 4;
    StoreBe32(ip + 24, seq);
    StoreBe32(ip + 28, ack);
    TcpSetChecksum(ip);
    buffer->m_flags = kSpoofFlagAccelerate;
    buffer->m_service_level = level;
    return buffer;
}

void OursTransfer(benchmark::State& state) {
    Link link("[SPOOF]\nspoof_passthru=0\nspoof_timeout=1000\n");
    link.level = 1;
    if (!link.Open(65535, 65535)) {
        state.SkipWithError("the connection did not open");
        return;
    }
    const Bytes data = link.Client(1001, 70001, kAck | kPsh, Bytes(kPayload, 7)).Wire();
    Segment far_ack = link.Far(70001, 1001, kAck);
    far_ack.window = 65535;
    const Bytes ack = far_ack.Wire();
    uint32_t seq = 1001;
    uint32_t sent = 0;
    for (auto _ : state) {
        if (!link.pair.Remote().PushDown(Stamp(data, seq, 70001, link.level))) break;
        seq += kPayload;
        link.pair.DeliverToHub();
        if (++sent % 2 == 0) {
            MssgBuf* buffer = Stamp(ack, 70001, seq, link.level);
            if (!link.pair.Hub().PushDown(buffer)) MssgBuf::Release(buffer, "bench");
        }
        if (sent % 16 == 0) {
            // The forward acknowledgements fall due and cross back.
            link.pair.Advance(200);
            link.pair.Settle();
        }
        link.pair.m_remote_lan.Clear();
        link.pair.m_hub_lan.Clear();
    }
    if (!link.Terminal()->m_rst_needed && link.Hub()->m_retx_queue.Count() > 2)
        state.SkipWithError("the far host's data was not acknowledged");
    state.SetItemsProcessed(state.iterations());
}

void CopyTransfer(benchmark::State& state) {
    Link link("[SPOOF]\nspoof_passthru=0\n");
    const Bytes data = link.Client(1001, 70001, kAck | kPsh, Bytes(kPayload, 7)).Wire();
    const Bytes ack = link.Far(70001, 1001, kAck).Wire();
    uint32_t seq = 1001;
    uint32_t sent = 0;
    MssgQueue held("bench");
    for (auto _ : state) {
        MssgBuf* buffer = Stamp(data, seq, 70001, 1);
        seq += kPayload;
        // The copy a hop makes, then the copy out to the far host.
        MssgBuf* copy = MssgBuf::Clone(buffer, "bench copy");
        MssgBuf::Release(buffer, "bench");
        held.PushBack(copy);
        if (++sent % 2 == 0) {
            MssgBuf::Release(Stamp(ack, 70001, seq, 1), "bench");
            while (MssgBuf* b = held.First()) MssgBuf::Release(held.Remove(b), "bench");
        }
    }
    while (MssgBuf* b = held.First()) MssgBuf::Release(held.Remove(b), "bench");
    state.SetItemsProcessed(state.iterations());
}

void Register() {
    for (auto* b : {benchmark::RegisterBenchmark("ours/SpoofedTransferPerSegment", OursTransfer),
                    benchmark::RegisterBenchmark("loop/SpoofedTransferPerSegment", CopyTransfer)})
        b->MinTime(0.1)->Repetitions(6);
}

}  // namespace

int main(int argc, char** argv) {
    SilenceTraces();
    Register();
    return Morvane::Testing::RunComparison(argc, argv);
}
