// A spoofed connection between two managers on the driven clock, fed
// interleaved segments of the LAN client and of the far host with sequence
// and acknowledgement numbers near the live windows, options, FIN and RST
// mixes, and deliveries across the satellite hop in any order.
//
// Byte 0 picks the setup (bit 0: accelerated connect, bit 1: a 262144-byte
// buffer with window scaling, bit 2: a 576-byte path MTU toward the client,
// bit 3: a trace member, bit 4: the congestion window rule 1 else 0, bit 5:
// a small client window, bit 6: held runs compressed from 600 bytes on, bit
// 7: merged only). Then each operation is a byte: its low 3 bits the
// kind (0 client segment, 1 far segment, 2 to the hub, 3 to the terminal, 4
// clock, 5 compressed acknowledgement from the hub, 6 the hop refuses or
// takes again, 7 a segment's bytes as the hop delivers them), the rest its
// parameter; segments take five more bytes: flags, sequence offset,
// acknowledgement offset, payload length, window and option area.
//
// After each input: no buffer released twice or left behind, and the
// retransmission totals agree with the queues.
#include <cstddef>
#include <cstdint>

#include "accel/spoof/spoof_mgr.h"
#include "accel/testing/spoof_harness.h"
#include "accel/testing/spoof_link.h"
#include "foundation/core/byte_order.h"

namespace {

using namespace Morvane;
using namespace Morvane::Testing;

void Check(bool ok) {
    if (!ok) __builtin_trap();
}

struct Reader {
    const uint8_t* data;
    size_t size;
    size_t at = 0;
    bool More() const { return at < size; }
    uint8_t Byte() { return at < size ? data[at++] : 0; }
};

const Bytes kOptionAreas[] = {
    {},
    {0x02, 0x04, 0x05, 0xb4},
    {0x02, 0x04, 0x05, 0xb4, 0x04, 0x02, 0x08, 0x0a, 0x00, 0x01,
     0x02, 0x03, 0x00, 0x00, 0x00, 0x00, 0x01, 0x03, 0x03, 0x07},
    {0x01, 0x03, 0x03, 0x0e},
    {0x08, 0x00, 0x02, 0x04},
    {0x02, 0x04, 0x00, 0x00},
    {0x01, 0x01, 0x05, 0x0a, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x02},
    {0x02, 0x04, 0x02, 0x00, 0x01, 0x03, 0x03, 0x20},
};

// A segment near the state of the manager's session (or of none).
Segment Near(Link& link, SpoofMgr& spoof, bool from_client, Reader& r) {
    const uint8_t flags = r.Byte();
    const int8_t seq_offset = static_cast<int8_t>(r.Byte());
    const int8_t ack_offset = static_cast<int8_t>(r.Byte());
    const uint8_t length = r.Byte();
    const uint8_t shape = r.Byte();
    SpoofSession* session =
        spoof.Sessions().IsEmpty() ? nullptr : spoof.Sessions().First()->m_value;
    uint32_t seq = from_client ? 1000 : 70000;
    uint32_t ack = 0;
    if (session != nullptr) {
        seq = session->Nr();
        ack = session->Ns();
    }
    // Far jumps now and then, so windows are left both ways.
    const int scale = (shape & 0x80) ? 4096 : 1;
    seq += static_cast<uint32_t>(seq_offset * scale);
    ack += static_cast<uint32_t>(ack_offset * scale);
    Segment s =
        from_client ? link.Client(seq, ack, flags & 0x3f) : link.Far(seq, ack, flags & 0x3f);
    const uint32_t payload = (flags & 0x40) ? length * 6u : length % 32u;
    s.payload = Numbered(payload, static_cast<uint8_t>(seq));
    s.window = (shape & 0x40) ? 0 : static_cast<uint16_t>((shape & 0x3f) * 1024 + 64);
    if (flags & 0x02 || (flags & 0x80)) s.options = kOptionAreas[shape & 7];
    return s;
}

MssgBuf* DegenerateAck(SpoofSession* hub_session, SpoofSession* terminal, Reader& r) {
    const uint8_t kind = r.Byte();
    const int8_t offset = static_cast<int8_t>(r.Byte());
    const uint16_t window = static_cast<uint16_t>(r.Byte() << 8 | r.Byte());
    const uint16_t cid = hub_session != nullptr ? static_cast<uint16_t>(hub_session->m_tx_cid) : 0;
    const uint32_t ack =
        (terminal != nullptr ? terminal->m_rmt_Va : 0) + static_cast<uint32_t>(offset);
    Bytes record = {0x00,
                    0x05,
                    0x08,
                    0x00,
                    0x89,
                    kind,
                    static_cast<uint8_t>(cid >> 8),
                    static_cast<uint8_t>(cid)};
    for (int i = 3; i >= 0; --i) record.push_back(static_cast<uint8_t>(ack >> (8 * i)));
    record.push_back(static_cast<uint8_t>(window >> 8));
    record.push_back(static_cast<uint8_t>(window));
    return BufferOf(record, 128, "fuzz");
}

void CheckTotals(SpoofMgr& spoof) {
    uint32_t packets = 0;
    for (auto* node = spoof.Sessions().First(); node; node = spoof.Sessions().Next(node)) {
        SpoofSession* s = node->m_value;
        Check(s->m_retx_packets == s->m_retx_queue.Count());
        packets += s->m_retx_packets;
        bool next_found = s->m_next_send == nullptr;
        for (MssgBuf* b = s->m_retx_queue.First(); b; b = s->m_retx_queue.Next(b))
            if (b == s->m_next_send) next_found = true;
        Check(next_found);
    }
    Check(spoof.RetransmittedPackets() == packets);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool quiet = (SilenceTraces(), WatchPoolComplaints(), true);
    (void)quiet;
    if (size < 1 || size > 4096) return 0;
    Reader r{data, size};
    const uint8_t setup = r.Byte();
    std::string options = "[SPOOF]\nspoof_passthru=0\nspoof_timeout=1000\n";
    if (setup & 1) options += "spoof_accel_connect=1\n";
    if (setup & 2) options += "spoof_cfg_oos_buffer_size=262144\nspoof_oos_buffer_size=64240\n";
    if (setup & 16) options += "spoof_congestion_window_algo=1\n";
    if (setup & 64) options += "spoof_compression_threshold=600\n";
    if (setup & 128) options += "spoof_compression_on=0\n";
    const uint32_t before = Outstanding();
    {
        Link link(options.c_str());
        // Level 1: the hub's resets cross as the session's, not as pass-through.
        link.level = 1;
        RecordingWritable trace;
        if (setup & 8) {
            link.pair.Remote().Trace().AddMember(9, &trace);
            link.pair.Hub().Trace().AddMember(9, &trace);
        }
        if (link.Open((setup & 32) ? 700 : 8192, (setup & 32) ? 300 : 8192) && (setup & 4))
            link.Terminal()->m_tx_mtu = 576;
        while (r.More()) {
            const uint8_t op = r.Byte();
            const uint32_t param = op >> 3;
            switch (op & 7) {
                case 0:
                case 1: {
                    const bool client = (op & 7) == 0;
                    const Segment s =
                        Near(link, client ? link.pair.Remote() : link.pair.Hub(), client, r);
                    if (client)
                        link.FromClient(s);
                    else
                        link.FromFar(s);
                    break;
                }
                case 2:
                    link.pair.DeliverToHub();
                    break;
                case 3:
                    link.pair.DeliverToRemote();
                    break;
                case 4: {
                    static const uint32_t steps[] = {1, 25, 200, 1000, 4000, 32000, 120000, 480000};
                    link.pair.Advance(steps[param & 7] * (1 + (param >> 3)));
                    break;
                }
                case 5: {
                    SpoofSession* hub = link.pair.Hub().Sessions().IsEmpty()
                                            ? nullptr
                                            : link.pair.Hub().Sessions().First()->m_value;
                    SpoofSession* terminal =
                        link.pair.Remote().Sessions().IsEmpty() ? nullptr : link.Terminal();
                    MssgBuf* ack = DegenerateAck(hub, terminal, r);
                    if (!link.pair.Remote().PushUp(ack)) MssgBuf::Release(ack, "fuzz");
                    break;
                }
                case 6:
                    link.pair.m_remote_sat.m_refuse_all = (param & 1) != 0;
                    link.pair.m_hub_sat.m_refuse_all = (param & 2) != 0;
                    if (!(param & 1)) link.pair.Remote().ResumeServiceLevel(link.level);
                    if (!(param & 2)) link.pair.Hub().ResumeServiceLevel(link.level);
                    break;
                case 7: {
                    // The hop loses or repeats a segment.
                    SatEnd& end = (param & 1) ? link.pair.m_hub_sat : link.pair.m_remote_sat;
                    if (end.m_held.empty()) break;
                    MssgBuf* first = end.m_held.front();
                    if (param & 2) {
                        end.m_held.pop_front();
                        MssgBuf::Release(first, "fuzz lost");
                    } else if (MssgBuf* copy = MssgBuf::Clone(first, "fuzz copy")) {
                        end.m_held.push_back(copy);
                    }
                    break;
                }
            }
            link.ToClient();
            link.ToFar();
            CheckTotals(link.pair.Remote());
            CheckTotals(link.pair.Hub());
        }
        link.pair.m_remote_sat.m_refuse_all = false;
        link.pair.m_hub_sat.m_refuse_all = false;
        link.pair.Settle();
        link.pair.Advance(480000);
        link.pair.Settle();
        link.pair.Advance(480000);
        link.ToClient();
        link.ToFar();
        CheckTotals(link.pair.Remote());
        CheckTotals(link.pair.Hub());
    }
    Check(!PoolComplained());
    Check(Outstanding() == before);
    return 0;
}
