// Arbitrary stack packets up through the mesh layer, the packet ending where
// the buffer's data area ends. Each is either released by the layer or
// reaches the layer above unchanged.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "foundation/core/mssg_buf.h"
#include "foundation/core/protocol.h"
#include "net/mesh/ethmesh_layer.h"

namespace {

void Check(bool ok) {
    if (!ok) __builtin_trap();
}

class Sink : public Protocol {
  public:
    Sink(const uint8_t* data, size_t size) : Protocol("sink"), m_data(data), m_size(size) {}
    bool PushUp(MssgBuf* buffer) override {
        Check(buffer->m_length == m_size &&
              (m_size == 0 || memcmp(buffer->Data(), m_data, m_size) == 0));
        MssgBuf::Release(buffer, "sink");
        return true;
    }
    const uint8_t* m_data;
    size_t m_size;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > MssgBuf::kDataSize) return 0;
    Sink sink(data, size);
    Morvane::ETHMESH::Layer layer;
    layer.SetUpper(&sink);
    MssgBuf* buffer = MssgBuf::Allocate("fuzz", MssgBuf::kDataSize - static_cast<uint32_t>(size));
    if (buffer == nullptr) return 0;
    if (!buffer->Append(static_cast<uint32_t>(size), data)) {
        MssgBuf::Release(buffer, "fuzz");
        return 0;
    }
    Check(layer.PushUp(buffer));
    Check(buffer->m_free == 1);
    return 0;
}
