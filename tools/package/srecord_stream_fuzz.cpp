// SRecordStream reading outside text: the first byte sets the size of the
// reads; every read gives -1, 0 or at most what was asked, and the stream
// ends. What a file's gaps would deliver is cut at 1 MiB.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "tools/package/srecord_stream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const uint32_t chunk = 1 + data[0] * 17u;
    // fmemopen refuses a size of 0: an empty text is one byte already read.
    static uint8_t empty[1];
    FILE* file = size > 1 ? fmemopen(const_cast<uint8_t*>(data + 1), size - 1, "rb")
                          : fmemopen(empty, 1, "rb");
    if (file == nullptr) return 0;
    if (size == 1) fgetc(file);
    Morvane::SRecordStream stream("unused");
    stream.AttachFile(file);
    std::vector<uint8_t> buffer(chunk);
    size_t total = 0;
    for (;;) {
        int n = stream.Read(buffer.data(), chunk);
        if (n < -1 || n > int(chunk)) abort();
        if (n <= 0) break;
        total += size_t(n);
        if (total > (1u << 20)) break;
    }
    stream.Close();
    return 0;
}
