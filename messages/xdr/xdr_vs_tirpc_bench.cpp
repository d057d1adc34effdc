// The codec beside the system's XDR library (libtirpc's memory streams) on
// the same representative message: a header word, four u32 fields, a text and
// a 1400-byte payload, coded into and out of caller memory. Both sides must
// produce the very same bytes, or the run stops.
#include <rpc/xdr.h>

#include <cstring>

#include "foundation/testing/bench_compare.h"
#include "messages/xdr/xdr.h"
#include "messages/xdr/xdr_bench_fixture.h"

namespace {

using Morvane::Testing::Sample;
using Morvane::Testing::SampleMsg;

constexpr uint32_t kPayload = Morvane::Testing::kSamplePayload;
// Enough for either side: five words, a length word, 19 characters of text padded to 20, and the
// payload come to 20 + 4 + 20 + 1400 = 1444 bytes.
constexpr uint32_t kWireRoom = 1756;
constexpr const char* kName = Morvane::Testing::kSampleName;

// The same message as a C engineer would declare it for the library.
struct PeerMsg {
    // These values repeat the fixture's message by hand. If one changes without the other,
    // PeerWire returns 0 and no benchmark runs its loop.
    u_int header = 114, a = 1, b = 0xDEADBEEF, c = 7, d = 0x01020304;
    char name[64] = "remote-0042.example";
    char payload[kPayload];
};

// Serves both directions, as the mode set in xdrs decides whether fields are read or written.
bool_t XdrPeerMsg(XDR* xdrs, PeerMsg* m) {
    // xdr_string wants the address of a pointer and allocates when that pointer is null on decode.
    // Pointing it at the array makes it fill the struct instead, and the bound of 63 leaves a byte
    // for the NUL.
    char* name = m->name;
    return xdr_u_int(xdrs, &m->header) && xdr_u_int(xdrs, &m->a) && xdr_u_int(xdrs, &m->b) &&
           xdr_u_int(xdrs, &m->c) && xdr_u_int(xdrs, &m->d) &&
           xdr_string(xdrs, &name, sizeof m->name - 1) &&
           xdr_opaque(xdrs, m->payload, sizeof m->payload);
}

PeerMsg& Peer() {
    // Built on the first call, which PeerWire makes before any timing starts, so filling the
    // payload is not measured.
    static PeerMsg sample = [] {
        PeerMsg m;
        for (uint32_t i = 0; i < kPayload; ++i) m.payload[i] = static_cast<char>(i);
        return m;
    }();
    return sample;
}

// The peer's bytes for the message; empty when the two sides disagree.
uint32_t PeerWire(uint8_t* out) {
    XDR xdrs;
    xdrmem_create(&xdrs, reinterpret_cast<char*>(out), kWireRoom, XDR_ENCODE);
    if (!XdrPeerMsg(&xdrs, &Peer())) return 0;
    const uint32_t length = xdr_getpos(&xdrs);
    uint8_t ours[kWireRoom];
    uint32_t our_length = sizeof ours;
    // Lengths are compared before the bytes, so memcmp stays within what both sides wrote. 0 can
    // stand for failure because the message is never empty.
    if (!Sample().Encode(ours, &our_length) || our_length != length ||
        std::memcmp(ours, out, length) != 0)
        return 0;
    return length;
}

void OursEncode(benchmark::State& state) {
    uint8_t wire[kWireRoom];
    if (PeerWire(wire) == 0) return state.SkipWithError("the two codings differ");
    uint8_t out[kWireRoom];
    for (auto _ : state) {
        // Encode replaces the room with the length written, so it must be set again in each round.
        uint32_t length = sizeof out;
        bool ok = Sample().Encode(out, &length);
        benchmark::DoNotOptimize(ok);
        benchmark::DoNotOptimize(out);
    }
}

void OursDecode(benchmark::State& state) {
    uint8_t wire[kWireRoom];
    const uint32_t length = PeerWire(wire);
    if (length == 0) return state.SkipWithError("the two codings differ");
    // Lives outside the loop, so memory the target holds from one round can serve the next.
    SampleMsg target;
    for (auto _ : state) {
        bool ok = target.Decode(wire, length);
        benchmark::DoNotOptimize(ok);
        benchmark::DoNotOptimize(target.m_payload);
    }
    if (std::strcmp(target.m_name.c_str(), kName) != 0) state.SkipWithError("decode failed");
}

void TirpcEncode(benchmark::State& state) {
    uint8_t wire[kWireRoom];
    if (PeerWire(wire) == 0) return state.SkipWithError("the two codings differ");
    char out[kWireRoom];
    for (auto _ : state) {
        // A fresh stream in each round puts the position back to the start.
        XDR xdrs;
        xdrmem_create(&xdrs, out, sizeof out, XDR_ENCODE);
        bool_t ok = XdrPeerMsg(&xdrs, &Peer());
        benchmark::DoNotOptimize(ok);
        benchmark::DoNotOptimize(out);
    }
}

void TirpcDecode(benchmark::State& state) {
    uint8_t wire[kWireRoom];
    const uint32_t length = PeerWire(wire);
    if (length == 0) return state.SkipWithError("the two codings differ");
    PeerMsg target;
    for (auto _ : state) {
        XDR xdrs;
        xdrmem_create(&xdrs, reinterpret_cast<char*>(wire), length, XDR_DECODE);
        bool_t ok = XdrPeerMsg(&xdrs, &target);
        benchmark::DoNotOptimize(ok);
        benchmark::DoNotOptimize(target.payload);
    }
    if (std::strcmp(target.name, kName) != 0) state.SkipWithError("decode failed");
}

void Register() {
    // Each one runs for at least 0.1 seconds per repetition, six times over.
    for (auto* b : {benchmark::RegisterBenchmark("ours/Encode", OursEncode),
                    benchmark::RegisterBenchmark("tirpc/Encode", TirpcEncode),
                    benchmark::RegisterBenchmark("ours/Decode", OursDecode),
                    benchmark::RegisterBenchmark("tirpc/Decode", TirpcDecode)})
        b->MinTime(0.1)->Repetitions(6);
}

}  // namespace

int main(int argc, char** argv) {
    // Must come first, since the library runs just what has been registered by then.
    Register();
    return Morvane::Testing::RunComparison(argc, argv);
}
