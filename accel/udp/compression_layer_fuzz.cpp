// DecompressMssg on random headers and bodies, then CompressMssg and
// DecompressMssg of the same bytes, which must give them back.
#include <cstddef>
#include <cstdint>

#include "accel/udp/compression_layer.h"
#include "foundation/core/mssg_buf.h"
#include "foundation/testing/packet_support.h"
#include "foundation/testing/test_support.h"

namespace {

// A trap stops the run at the failed check, so the input that caused it is reported.
void Check(bool ok) {
    if (!ok) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The comma expression runs both set-up calls once, on the first input, and ends in true only
    // to initialise the static.
    static bool quiet =
        (Morvane::Testing::SilenceTraces(), Morvane::Testing::WatchPoolComplaints(), true);
    (void)quiet;
    if (size > 1600) return 0;
    static Morvane::CompressionLayer layer;
    const Morvane::Testing::Bytes bytes(data, data + size);
    // Counted before either buffer exists, so the closing comparison catches one that was kept.
    const uint32_t before = Morvane::Testing::Outstanding();
    if (MssgBuf* buffer = Morvane::Testing::BufferOf(bytes, 64, "fuzz")) {
        // Random bytes may be refused, so false is a valid answer; an accepted packet must still
        // fit the buffer's storage.
        if (layer.DecompressMssg(buffer))
            Check(buffer->m_length + buffer->m_headroom <= MssgBuf::kDataSize);
        MssgBuf::Release(buffer, "fuzz");
    }
    if (MssgBuf* buffer = Morvane::Testing::BufferOf(bytes, 64, "fuzz")) {
        // With 64 bytes of headroom the 2-byte header fits, so false is a failure here.
        Check(layer.CompressMssg(buffer));
        Check(layer.DecompressMssg(buffer));
        Check(Morvane::Testing::DataOf(buffer) == bytes);
        MssgBuf::Release(buffer, "fuzz");
    }
    Check(!Morvane::Testing::PoolComplained());
    Check(Morvane::Testing::Outstanding() == before);
    return 0;
}
