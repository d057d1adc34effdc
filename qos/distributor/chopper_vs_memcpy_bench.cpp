// Packets chopped into frames and put together again, beside a memcpy of the
// same bytes: what the segment format costs over copying a packet once (the
// ceiling). Ours: one destination's chopper takes each packet (CanAccept and
// Push), every frame that is full goes at once to the sender's assembler, and
// the packets it delivers are released. The packet's own buffer is reused
// (its offset and length put back), so the pool buffers counted are the
// frames, the assembler's copies of long segments and the joined packets.
// Cases: 1500-byte packets and a mixed set, at payload sizes 436 and 98.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "foundation/core/mssg_buf.h"
#include "foundation/testing/bench_compare.h"
#include "foundation/testing/test_support.h"
#include "qos/distributor/header.h"
#include "qos/testing/segment_round_trip.h"

namespace {

uint64_t g_heap_allocations = 0;

}  // namespace

// Every heap allocation of the program counted, so a case can report its
// allocations per packet.
void* operator new(size_t size) {
    ++g_heap_allocations;
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }

namespace {

using Morvane::QoS::Distributor::Chopper;
using Morvane::QoS::Distributor::Header;
using Morvane::Testing::SegmentRoundTrip;

const std::vector<uint32_t> kLarge = {1500};
// A day's mix: many small packets, some full-size ones.
const std::vector<uint32_t> kMixed = {40, 52, 64, 64, 90, 128, 256, 576, 1000, 1200, 1500, 1500};

const std::vector<uint32_t>& SizesOf(int64_t set) { return set == 0 ? kLarge : kMixed; }

uint64_t BytesOf(const std::vector<uint32_t>& sizes) {
    uint64_t n = 0;
    for (uint32_t size : sizes) n += size;
    return n;
}

struct Packets {
    explicit Packets(const std::vector<uint32_t>& sizes) {
        for (uint32_t size : sizes) {
            std::vector<uint8_t> bytes(size);
            for (uint32_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(i * 31 + size);
            m_buffers.push_back(Morvane::Testing::BufferOf(bytes, 16, "bench"));
        }
    }
    ~Packets() {
        for (MssgBuf* buffer : m_buffers) MssgBuf::Release(buffer, "bench");
    }
    // Back to its whole data after a chopper consumed them.
    static void Restore(MssgBuf* packet, uint32_t size) {
        packet->m_headroom = 16;
        packet->m_length = size;
    }
    std::vector<MssgBuf*> m_buffers;
};

struct Pipe {
    explicit Pipe(uint32_t payload) : trip(payload), chopper(trip.ChopperFor(0)) {
        trip.m_upper.m_taken.reserve(4096);
        wire.reserve(256);
    }

    // One packet in, every full frame over; the frames counted.
    void Send(MssgBuf* packet) {
        trip.Send(packet, wire);
        for (MssgBuf* frame : wire) Over(frame);
        wire.clear();
        while (chopper.GetState() == Chopper::FULL_READY) Over(chopper.GetFrame());
    }
    void Over(MssgBuf* frame) {
        ++frames;
        if (count_segments) {
            // Long segments of chopped packets are copied by the assembler.
            for (uint32_t at = 0; frame->m_length - at > 2;) {
                const Header header(frame->Data() + at);
                if (header.IsEndMarker() || !header.HasLength()) break;
                if (header.GetPacketId() != 0) ++segment_copies;
                at += 4 + static_cast<uint32_t>(header.GetLength());
            }
        }
        trip.Receive(frame);
    }
    // Delivered packets released; those that are not frames counted.
    uint64_t Collect() {
        uint64_t n = trip.m_upper.m_taken.size();
        for (MssgBuf* packet : trip.m_upper.m_taken) {
            if (std::strncmp(packet->m_owner, "Chopper", 7) != 0) ++copies;
        }
        trip.m_upper.Clear();
        return n;
    }

    SegmentRoundTrip trip;
    Chopper& chopper;
    std::vector<MssgBuf*> wire;
    uint64_t frames = 0;
    uint64_t copies = 0;
    uint64_t segment_copies = 0;
    bool count_segments = false;
};

// Pool buffers per packet, from a pass of the same packets outside the timing.
double PoolBuffersPerPacket(uint32_t payload, const std::vector<uint32_t>& sizes) {
    Packets packets(sizes);
    Pipe pipe(payload);
    pipe.count_segments = true;
    constexpr int kRounds = 200;
    for (int r = 0; r < kRounds; ++r) {
        for (size_t i = 0; i < sizes.size(); ++i) {
            Packets::Restore(packets.m_buffers[i], sizes[i]);
            pipe.Send(packets.m_buffers[i]);
        }
        pipe.Collect();
    }
    return double(pipe.frames + pipe.copies + pipe.segment_copies) / (kRounds * sizes.size());
}

void OursChop(benchmark::State& state) {
    const uint32_t payload = static_cast<uint32_t>(state.range(0));
    const std::vector<uint32_t>& sizes = SizesOf(state.range(1));
    const double pool = PoolBuffersPerPacket(payload, sizes);
    Packets packets(sizes);
    Pipe pipe(payload);
    uint64_t delivered = 0;
    const uint64_t heap_before = g_heap_allocations;
    for (auto _ : state) {
        for (size_t i = 0; i < sizes.size(); ++i) {
            Packets::Restore(packets.m_buffers[i], sizes[i]);
            pipe.Send(packets.m_buffers[i]);
        }
        delivered += pipe.Collect();
    }
    const uint64_t heap = g_heap_allocations - heap_before;
    std::vector<MssgBuf*> rest;
    pipe.trip.Flush(rest);
    for (MssgBuf* frame : rest) pipe.Over(frame);
    delivered += pipe.Collect();
    const uint64_t sent = uint64_t(state.iterations()) * sizes.size();
    if (delivered != sent) state.SkipWithError("packets went missing");
    state.SetBytesProcessed(int64_t(state.iterations() * BytesOf(sizes)));
    state.counters["pool/pkt"] = pool;
    state.counters["heap/pkt"] = double(heap) / double(sent);
}

void MemcpyChop(benchmark::State& state) {
    const std::vector<uint32_t>& sizes = SizesOf(state.range(1));
    Packets packets(sizes);
    std::vector<uint8_t> to(MssgBuf::kDataSize);
    for (auto _ : state) {
        for (size_t i = 0; i < sizes.size(); ++i) {
            std::memcpy(to.data(), packets.m_buffers[i]->Data(), sizes[i]);
            benchmark::ClobberMemory();
        }
        benchmark::DoNotOptimize(to.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations() * BytesOf(sizes)));
}

void Register() {
    for (int64_t set : {0, 1}) {
        for (int64_t payload : {436, 98}) {
            const std::string what =
                std::string(set == 0 ? "Packets1500" : "Mixed") + "P" + std::to_string(payload);
            for (auto* b : {benchmark::RegisterBenchmark(("ours/" + what).c_str(), OursChop),
                            benchmark::RegisterBenchmark(("memcpy/" + what).c_str(), MemcpyChop)})
                b->Args({payload, set})->MinTime(0.1)->Repetitions(6);
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    Morvane::Testing::SilenceTraces();
    Register();
    return Morvane::Testing::RunComparison(argc, argv);
}
