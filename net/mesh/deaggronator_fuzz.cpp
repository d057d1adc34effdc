// Arbitrary buffers up through the deaggregator. A plain walk over the input
// says which packets must come out, in order; the layer must deliver exactly
// those and take the incoming buffer whatever it holds.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "foundation/core/mssg_buf.h"
#include "foundation/core/protocol.h"
#include "net/mesh/deaggronator.h"

namespace {

void Check(bool ok) {
    if (!ok) __builtin_trap();
}

struct Span {
    size_t at, length;
};

// The packets a correct split yields, copies longer than 1628 bytes (past the
// data area behind 128 bytes of headroom) ending the walk.
std::vector<Span> Expected(const uint8_t* data, size_t size) {
    std::vector<Span> spans;
    size_t at = 0;
    while (size - at >= 4) {
        const uint32_t word = uint32_t{data[at]} << 24 | uint32_t{data[at + 1]} << 16 |
                              uint32_t{data[at + 2]} << 8 | data[at + 3];
        const size_t length = word & 0x3FFFFFFF, total = length + (word >> 30);
        at += 4;
        if (total == 0 || total > size - at) break;
        if (total < size - at && 128 + length > MssgBuf::kDataSize) break;
        spans.push_back({at, length});
        at += total;
        if (at == size) break;
    }
    return spans;
}

class Sink : public Protocol {
  public:
    Sink(const uint8_t* data, std::vector<Span> expected)
        : Protocol("sink"), m_data(data), m_expected(std::move(expected)) {}
    bool PushUp(MssgBuf* buffer) override {
        Check(m_next < m_expected.size());
        const Span& span = m_expected[m_next++];
        Check(buffer->m_length == span.length &&
              (span.length == 0 || memcmp(buffer->Data(), m_data + span.at, span.length) == 0));
        MssgBuf::Release(buffer, "sink");
        return true;
    }
    const uint8_t* m_data;
    std::vector<Span> m_expected;
    size_t m_next = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > MssgBuf::kDataSize) return 0;
    Sink sink(data, Expected(data, size));
    Morvane::Deaggronator layer;
    layer.SetUpper(&sink);
    MssgBuf* buffer = MssgBuf::Allocate("fuzz", MssgBuf::kDataSize - static_cast<uint32_t>(size));
    if (buffer == nullptr) return 0;
    if (!buffer->Append(static_cast<uint32_t>(size), data)) {
        MssgBuf::Release(buffer, "fuzz");
        return 0;
    }
    Check(layer.PushUp(buffer));
    Check(buffer->m_free == 1);
    Check(sink.m_next == sink.m_expected.size());
    return 0;
}
