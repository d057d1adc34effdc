// Arbitrary receive buffers through an FPGA shim's record split. The first
// input byte picks the driver's placement (bits 0-2: alignment 1 to 128; bits
// 3-6: extra offset 0 to 15) and, in bit 7, a driver length one past the
// buffer; the rest is what the driver wrote.
//
// Whatever happens, the packets that go up are the records of the input in
// order, each exactly as long as its length word says, no record is delivered
// after a corrupt one, and every buffer comes back to the pool.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "foundation/core/mssg_buf.h"
#include "foundation/core/protocol.h"
#include "foundation/testing/packet_support.h"
#include "foundation/testing/test_support.h"
#include "messages/xdr/xdr_helpers.h"
#include "net/framework/devices.h"
#include "net/sat/fpga_shim.h"

namespace {

using Morvane::Testing::Bytes;

void Check(bool ok) {
    if (!ok) __builtin_trap();
}

class Above : public Protocol {
  public:
    Above() : Protocol("above") {}
    bool PushUp(MssgBuf* buffer) override {
        m_packets.emplace_back(buffer->Data(), buffer->Data() + buffer->m_length);
        MssgBuf::Release(buffer, "above");
        return true;
    }
    std::vector<Bytes> m_packets;
};

// The records of a well-formed prefix of the buffer.
std::vector<Bytes> RecordsOf(const uint8_t* data, size_t size) {
    std::vector<Bytes> records;
    size_t at = 0;
    while (size - at >= 4) {
        const uint32_t length = LoadBe32(data + at);
        at += 4;
        if (length == 0 || length > size - at) break;
        records.emplace_back(data + at, data + at + length);
        at += length;
    }
    return records;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    Morvane::Testing::SilenceTraces();
    const uint32_t align = 1u << (data[0] & 7);
    const uint32_t reserve = (data[0] >> 3) & 15;
    const bool too_long = (data[0] & 0x80) != 0;
    ++data;
    --size;

    const uint32_t before = Morvane::Testing::Outstanding();
    {
        Above above;
        Morvane::FPGAShim shim("sat0-rx1", 128, 128);
        Morvane::Devices::Driver driver;
        driver.SetInterface(&shim);
        shim.SetDriver(&driver);
        shim.SetUpper(&above);

        // Fits behind the shim's headroom at any of the placements.
        const uint32_t room = 1400;
        if (size > room) size = room;
        uint8_t* p = driver.AllocRxBuffer(room, align, reserve);
        Check(p != nullptr);
        if (size) memcpy(p, data, size);
        MssgBuf* buffer = MssgBuf::FromHandleBeforeData(p);
        const uint32_t length =
            too_long ? MssgBuf::kDataSize - buffer->m_headroom + 1 : static_cast<uint32_t>(size);
        driver.ReceiveFrame(p, length);

        const std::vector<Bytes> expected = too_long ? std::vector<Bytes>() : RecordsOf(data, size);
        Check(above.m_packets == expected);
        Check(shim.Stats().GetUInt("rx_count") == expected.size());
        Check(shim.Stats().GetUInt("rx_errors") <= 1);
    }
    Check(Morvane::Testing::Outstanding() == before);
    return 0;
}
