// One burst from the mesh receiver through the mesh layer (cut to the burst
// length, its status words made into the trailer, the destination checked,
// counted and passed up) beside a plain copy of the same burst into a pool
// buffer. Both sides take a buffer from the pool, copy the burst in and give
// the buffer back, so the ratio is what the layer adds to the copy.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "board/board_queries.h"
#include "foundation/core/byte_order.h"
#include "foundation/core/mssg_buf.h"
#include "foundation/core/protocol.h"
#include "foundation/options/options.h"
#include "foundation/testing/bench_compare.h"
#include "oob/mesh/mesh_stats.h"
#include "oob/mesh/oob_mesh.h"
#include "oob/remote/oob_remote.h"

namespace {

using namespace Morvane;

constexpr uint16_t kSerial = 0x42;
constexpr uint32_t kRxLen = 98;
constexpr uint32_t kTrailerPos = 100;

class Board : public BoardQueries {
  public:
    int GetBoardFamily() const override { return 1; }
    int GetModelNumber() const override { return 104; }
    uint32_t GetSerialNumber() const override { return kSerial; }
    const char* GetAssemblyPartNumber() const override { return ""; }
    int GetSubFunctionalId() const override { return 0; }
    bool IsDemod2Active() const override { return true; }
};

class Top : public Protocol {
  public:
    Top() : Protocol(string("top")) {}
    bool PushUp(MssgBuf* buffer) override {
        MssgBuf::Release(buffer, "bench");
        return true;
    }
};

// A traffic burst for this remote with a good CRC, as the receiver hands it.
std::vector<uint8_t> Burst() {
    std::vector<uint8_t> bytes(kTrailerPos + OOBTrailer::kSize);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 7);
    StoreBe16(bytes.data() + 2, kSerial);
    StoreBe16(bytes.data() + 4, 0x0123);
    bytes[6] = 0x00;
    const uint32_t words[9] = {0x11223344, 0x10, 5, 0x800, 0, 0, 0, 0, 1};
    for (int i = 0; i < 9; ++i) StoreBe32(bytes.data() + kTrailerPos + 4 * i, words[i]);
    return bytes;
}

void Ours(benchmark::State& state) {
    Board board;
    SetBoardQueries(&board);
    uint32_t tx_state = OOB::kTxMesh;
    OOB::Mesh mesh(&tx_state);
    Top top;
    MeshOtaStats ota;
    mesh.SetUpper(&top);
    mesh.SetStats(&ota, nullptr);
    Options options;
    mesh.Reload(&options, kRxLen, kTrailerPos);
    const std::vector<uint8_t> burst = Burst();
    for (auto _ : state) {
        MssgBuf* buffer = MssgBuf::Allocate("bench", 64);
        (void)buffer->Append(static_cast<uint32_t>(burst.size()), burst.data());
        if (!mesh.PushUp(buffer)) {
            MssgBuf::Release(buffer, "bench");
            state.SkipWithError("the burst was not passed up");
            break;
        }
    }
    SetBoardQueries(nullptr);
}

void Copy(benchmark::State& state) {
    const std::vector<uint8_t> burst = Burst();
    for (auto _ : state) {
        MssgBuf* buffer = MssgBuf::Allocate("bench", 64);
        (void)buffer->Append(static_cast<uint32_t>(burst.size()), burst.data());
        benchmark::DoNotOptimize(buffer->Data());
        MssgBuf::Release(buffer, "bench");
    }
}

void Register() {
    for (auto* b : {benchmark::RegisterBenchmark("ours/MeshBurstUp", Ours),
                    benchmark::RegisterBenchmark("memcpy/MeshBurstUp", Copy)}) {
        b->MinTime(0.1)->Repetitions(5);
    }
}

}  // namespace

int main(int argc, char** argv) {
    Register();
    return Morvane::Testing::RunComparison(argc, argv);
}
