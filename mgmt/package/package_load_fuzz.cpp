// Package::Load over outside bytes: the first byte picks headers only and how
// the stream cuts its reads; the rest is the archive.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "mgmt/package/package.h"
#include "mgmt/package/stream.h"

namespace {

class BytesStream : public Morvane::Stream {
  public:
    BytesStream(const uint8_t* data, size_t size, uint32_t chunk)
        : m_data(data), m_size(size), m_chunk(chunk) {}
    int Flush() override { return 0; }
    int Read(void* buffer, uint32_t count) override {
        // Takes the smallest of the request, the cut and what is left; at the end this is 0, which
        // the loader takes as a short read.
        size_t n = std::min<size_t>({count, m_chunk, m_size - m_at});
        if (n > 0) memcpy(buffer, m_data + m_at, n);
        m_at += n;
        return static_cast<int>(n);
    }
    // Claims the full count without looking at the bytes, so Save can run to its end on a sink
    // that has no buffer.
    int Write(const void*, uint32_t count) override { return static_cast<int>(count); }

  private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_at = 0;
    uint32_t m_chunk;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const bool headers_only = (data[0] & 1) != 0;
    // Bit 0 is spent above; the other seven give a cut of 1 to 127 bytes, and 0 means no cut. A
    // first byte of 0x07 loads headers only, in reads of at most 3 bytes.
    const uint32_t chunk = (data[0] >> 1) == 0 ? 0xFFFFFFFFu : uint32_t(data[0] >> 1);
    BytesStream stream(data + 1, size - 1, chunk);
    std::unique_ptr<Morvane::Package> package =
        Morvane::Package::Load(&stream, "fuzz", headers_only);
    if (package == nullptr) return 0;
    for (const Morvane::PackageEntry* e = package->First(); e != nullptr; e = package->Next(e)) {
        e->Validate();
    }
    BytesStream sink(nullptr, 0, 0);
    Morvane::Package::Save(&sink, *package);
    return 0;
}
