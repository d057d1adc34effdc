// Pieces of compressed trunks from the terminal into the hub's live session:
// identifications, offsets, lengths, sequence numbers and payloads as the
// input gives them, some of them real deflate streams cut into pieces.
//
// Each operation is a byte: its low 2 bits the kind (0 a piece of input
// bytes: identification, offset, length, sequence offset, flags and then the
// payload; 1 a deflated run of text cut into pieces of a size the next byte
// gives, optionally with one piece's offset changed; 2 the far host
// acknowledges all it got, 3 the clock moves), the rest its parameter.
//
// After each input: no buffer released twice or left behind.
#include <cstddef>
#include <cstdint>

#include "accel/spoof/spoof_mgr.h"
#include "accel/testing/spoof_harness.h"
#include "accel/testing/spoof_link.h"
#include "foundation/core/byte_order.h"
#include "messages/xdr/compress.h"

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
    uint16_t Word() { return static_cast<uint16_t>(Byte() << 8 | Byte()); }
};

// A piece as the terminal's spoofer sends it: the compressed mark, the
// trunk's length and the piece's offset, the session's CID in the checksum.
void SendPiece(Link& link, uint32_t seq, uint8_t flags, uint16_t trunk, uint16_t offset,
               const Bytes& payload) {
    SpoofSession* terminal = link.Terminal();
    Segment s = link.Client(seq, terminal->m_Va, flags, payload);
    Bytes wire = s.Wire();
    wire[4] = kSpoofCompressedMark;
    StoreBe16(wire.data() + 8, trunk);
    StoreBe16(wire.data() + 10, offset);
    StoreBe16(wire.data() + 40, static_cast<uint16_t>(terminal->m_tx_cid));
    MssgBuf* buffer = BufferOf(wire, 128, "fuzz");
    if (buffer == nullptr) return;
    buffer->m_flags = kSpoofFlagAccelerate;
    if (!link.pair.Hub().PushUp(buffer)) MssgBuf::Release(buffer, "fuzz");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool quiet = (SilenceTraces(), WatchPoolComplaints(), true);
    (void)quiet;
    if (size > 8192) return 0;
    Reader r{data, size};
    const uint32_t before = Outstanding();
    {
        Link link("[SPOOF]\nspoof_passthru=0\nspoof_compression_threshold=3000\n");
        link.level = 1;
        if (link.Open(65535, 65535)) {
            uint32_t next = 1001;  // the next byte the hub expects
            uint32_t acked = 1001;
            // Until either side's session is gone (a reset ends both).
            while (r.More() && !link.pair.Hub().Sessions().IsEmpty() &&
                   !link.pair.Remote().Sessions().IsEmpty()) {
                const uint8_t op = r.Byte();
                const uint32_t param = op >> 2;
                switch (op & 3) {
                    case 0: {
                        const uint16_t trunk = r.Word();
                        const uint16_t offset = r.Word();
                        const uint16_t length = static_cast<uint16_t>(r.Word() % 1500);
                        const int8_t seq_offset = static_cast<int8_t>(r.Byte());
                        const uint8_t flags = static_cast<uint8_t>((r.Byte() & 0x39) | kAck);
                        Bytes payload;
                        for (uint16_t i = 0; i < length && r.More(); ++i)
                            payload.push_back(r.Byte());
                        SendPiece(link, next + static_cast<uint32_t>(seq_offset * 16), flags, trunk,
                                  offset, payload);
                        break;
                    }
                    case 1: {
                        const uint32_t length = 1 + (param + 1) * 97;
                        const uint32_t piece = 64 + r.Byte() * 6u;
                        const uint8_t damage = r.Byte();
                        Bytes text = Numbered(length, static_cast<uint8_t>(next));
                        for (size_t i = 0; i < text.size(); ++i) text[i] = 'a' + text[i] % 7;
                        ZlibCompress zlib;
                        Bytes z(length * 2 + 64);
                        uint32_t produced = static_cast<uint32_t>(z.size());
                        if (zlib.CompressData(z.data(), &produced, text.data(), length) != 0) break;
                        z.resize(produced);
                        size_t index = 0;
                        for (uint32_t at = 0; at < produced; at += piece, ++index) {
                            const uint32_t n = produced - at < piece ? produced - at : piece;
                            uint16_t offset = static_cast<uint16_t>(at);
                            if ((damage & 0x80) && index == (damage & 7)) offset ^= damage & 0x70;
                            const bool last = at + n == produced;
                            SendPiece(link, next, last ? (kAck | kPsh) : kAck,
                                      static_cast<uint16_t>(produced), offset,
                                      Bytes(z.begin() + at, z.begin() + at + n));
                            if (link.pair.Hub().Sessions().IsEmpty() ||
                                link.pair.Remote().Sessions().IsEmpty())
                                break;
                        }
                        next += length;
                        break;
                    }
                    case 2: {
                        for (const Seen& seen : link.ToFar()) {
                            const uint32_t end = seen.Seq() + seen.Payload().size();
                            if (static_cast<int32_t>(end - acked) > 0) acked = end;
                        }
                        Segment ack = link.Far(70001, acked, kAck);
                        ack.window = 65535;
                        link.FromFar(ack);
                        break;
                    }
                    case 3:
                        link.pair.Advance(1 + param * 40);
                        break;
                }
                link.ToClient();
                link.pair.Settle();
            }
        }
        link.pair.Settle();
        link.pair.Advance(480000);
        link.pair.Settle();
        link.ToClient();
        link.ToFar();
    }
    Check(!PoolComplained());
    Check(Outstanding() == before);
    return 0;
}
