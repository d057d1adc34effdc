// Bursts from the mesh receiver into the mesh layer. The remote's serial is
// 0x42. The first byte picks the transmit state (bits 0-2, modulo 5), whether
// the layer above refuses (bit 3), per-peer debugging (bit 4) and a symbol
// rate (bits 5-7, times 0x40000). The next two bytes are the burst length and
// the trailer position of the reload (each times 2). Then a series of items,
// an operation byte and its operands:
//   bit 0 clear: a burst: a headroom word (modulo the data area), a length
//     word (modulo 1800, capped to fit) and that many bytes; with bit 1 set
//     the frame's address word is the remote's own (bit 2: towards the hub),
//     and with bit 3 set the sender is the followed peer 0x55;
//   bit 0 set: a tick of the check timer.
//
// Checks: a frame passed up is live, in no queue, within the data area, at
// least 6 bytes, addressed to this remote, with the trailer's CRC bit set and
// a slot other than 0; after each input every buffer is back in the pool and
// none was released twice.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "board/board_queries.h"
#include "foundation/core/byte_order.h"
#include "foundation/core/console_output.h"
#include "foundation/core/mssg_buf.h"
#include "foundation/core/protocol.h"
#include "foundation/options/options.h"
#include "foundation/testing/fuzz_reader.h"
#include "foundation/testing/packet_support.h"
#include "foundation/testing/test_support.h"
#include "oob/mesh/mesh_stats.h"
#include "oob/mesh/oob_mesh.h"

namespace {

using namespace Morvane;

constexpr uint16_t kSerial = 0x42;

void Check(bool ok) {
    if (!ok) __builtin_trap();
}

class Board : public BoardQueries {
  public:
    int GetBoardFamily() const override { return 1; }
    int GetModelNumber() const override { return 104; }
    uint32_t GetSerialNumber() const override { return kSerial; }
    const char* GetAssemblyPartNumber() const override { return ""; }
    int GetSubFunctionalId() const override { return 0; }
    bool IsDemod2Active() const override { return true; }
};

class Above : public Protocol {
  public:
    Above() : Protocol(string("above")) {}
    bool PushUp(MssgBuf* buffer) override {
        Check(buffer != nullptr && buffer->m_free == 0 && buffer->m_queue == nullptr);
        Check(buffer->m_headroom + buffer->m_length + OOBTrailer::kSize <= MssgBuf::kDataSize);
        Check(buffer->m_length >= OOB::Mesh::kMinFrame);
        Check((LoadBe16(buffer->Data()) & 0xFFFF) == kSerial);
        const OOBTrailer trailer = OOBTrailer::Load(buffer->Data() + buffer->m_length);
        Check(trailer.CrcGood() && !trailer.IsAcquisition());
        if (m_refuse) return false;
        MssgBuf::Release(buffer, "fuzz");
        return true;
    }
    bool m_refuse = false;
};

Board g_board;

class Discard : public Writable {
  public:
    int Write(const char*, uint32_t len) override { return static_cast<int>(len); }
};

Discard g_console;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    Testing::SilenceTraces();
    Testing::WatchPoolComplaints();
    SetBoardQueries(&g_board);
    SetConsoleOutput(&g_console);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Testing::FuzzReader in{data, size};
    const uint32_t before = Testing::Outstanding();
    Testing::PoolComplained() = false;
    {
        const uint8_t settings = in.Byte();
        uint32_t tx_state = (settings & 7) % 5;
        Testing::TestTimerManager timers;
        Above above;
        MeshOtaStats ota;
        MeshDebugStats debug;
        debug.SetManager(&timers);
        int error = 0;
        debug.Enable(0x55, 0, error);
        OOB::Mesh mesh(&tx_state);
        mesh.SetUpper(&above);
        mesh.SetStats(&ota, &debug);
        mesh.SetDebugOn(settings & 0x10);
        above.m_refuse = settings & 8;
        Options options;
        options.SetUInt("MODEM_PARAMETERS", "rx2_symrate", (settings >> 5) * 0x40000u);
        const uint32_t rx_len = in.Byte() * 2u;
        const uint32_t trailer_pos = in.Byte() * 2u;
        mesh.Reload(&options, rx_len, trailer_pos);

        while (!in.Empty()) {
            const uint8_t op = in.Byte();
            if (op & 1) {
                mesh.OnMeshCheckTimer();
                continue;
            }
            const uint32_t headroom = in.Word() % MssgBuf::kDataSize;
            uint32_t length = in.Word() % 1800;
            if (headroom + length > MssgBuf::kDataSize) length = MssgBuf::kDataSize - headroom;
            Testing::Bytes bytes = in.Take(length);
            if (bytes.size() >= 4 && (op & 2))
                StoreBe16(bytes.data() + 2, (op & 4) ? 0x8000 | kSerial : kSerial);
            if (bytes.size() >= 6 && (op & 8)) StoreBe16(bytes.data() + 4, 0x55);
            MssgBuf* buffer = Testing::BufferOf(bytes, headroom);
            if (buffer == nullptr) continue;
            if (!mesh.PushUp(buffer)) MssgBuf::Release(buffer, "fuzz");
        }
        debug.DisableAll();
    }
    Check(Testing::Outstanding() == before);
    Check(!Testing::PoolComplained());
    return 0;
}
