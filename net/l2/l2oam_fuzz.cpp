// Arbitrary frames down through the layer-2 OAM layer, answering BFD, in or
// out of the network as the first byte says; the rest is the frame. A frame
// either goes down unchanged, comes back up as an answer of the same length
// with the addresses turned round, or is released by the layer.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "foundation/core/mssg_buf.h"
#include "foundation/core/protocol.h"
#include "foundation/testing/test_support.h"
#include "net/l2/l2oam.h"

namespace {

void Check(bool ok) {
    if (!ok) __builtin_trap();
}

class Sink : public Protocol {
  public:
    Sink(const uint8_t* data, size_t size, bool answers)
        : Protocol("sink"), m_data(data), m_size(size), m_answers(answers) {}
    bool PushUp(MssgBuf* buffer) override {
        Check(m_answers && buffer->m_length == m_size && m_size >= 14 + 20 + 8 + 24);
        Check(memcmp(buffer->Data(), m_data + 6, 6) == 0 &&
              memcmp(buffer->Data() + 6, m_data, 6) == 0);
        return Done(buffer);
    }
    bool PushDown(MssgBuf* buffer) override {
        Check(!m_answers && buffer->m_length == m_size &&
              (m_size == 0 || memcmp(buffer->Data(), m_data, m_size) == 0));
        return Done(buffer);
    }
    bool Done(MssgBuf* buffer) {
        ++m_count;
        MssgBuf::Release(buffer, "sink");
        return true;
    }
    const uint8_t* m_data;
    size_t m_size;
    bool m_answers;
    int m_count = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size - 1 > MssgBuf::kDataSize) return 0;
    Morvane::Testing::SilenceTraces();
    const bool in_network = data[0] & 1;
    const uint8_t* frame = data + 1;
    const size_t length = size - 1;
    Sink lan(frame, length, true), sat(frame, length, false);
    Morvane::L2oam layer;
    layer.SetUpper(&lan);
    layer.SetLower(&sat);
    layer.Params().SetInt(Morvane::L2oam::kBfdPassthru, 0);
    layer.Session().Params().SetInt(Morvane::BFDSession::kDebug, data[0] >> 1 & 3);
    layer.SetLinkState(in_network);
    MssgBuf* buffer = MssgBuf::Allocate("fuzz", MssgBuf::kDataSize - static_cast<uint32_t>(length));
    if (buffer == nullptr) return 0;
    if (!buffer->Append(static_cast<uint32_t>(length), frame)) {
        MssgBuf::Release(buffer, "fuzz");
        return 0;
    }
    Check(layer.PushDown(buffer));
    Check(buffer->m_free == 1);
    Check(lan.m_count + sat.m_count <= 1);
    return 0;
}
