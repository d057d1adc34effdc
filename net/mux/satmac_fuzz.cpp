// Arbitrary frames from the satellite into the mesh MUX. Bytes 0-1 are the own
// id (big-endian), byte 2 picks whether the layers above take what they get;
// the rest is the frame. Checks that a refused frame comes back unchanged,
// that a taken mesh frame names a non-zero peer, and that pulls answered from
// the same frames never leave the data area.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "foundation/core/mssg_buf.h"
#include "foundation/testing/test_support.h"
#include "messages/xdr/xdr_helpers.h"
#include "net/mux/mux.h"

namespace {

void Check(bool ok) {
    if (!ok) __builtin_trap();
}

class Layer : public Protocol {
  public:
    Layer(bool takes, bool mesh) : Protocol("layer"), m_takes(takes), m_mesh(mesh) {}
    bool PushUp(MssgBuf* buffer) override {
        if (!m_takes) return false;
        if (m_mesh) Check((buffer->m_sat_mac_id & 0x7FFF) != 0 && buffer->m_sat_mac_id < 0x8000);
        MssgBuf::Release(buffer, "layer");
        return true;
    }
    MssgBuf* PullDown(void*) override {
        MssgBuf* buffer = m_next;
        m_next = nullptr;
        return buffer;
    }
    bool m_takes, m_mesh;
    MssgBuf* m_next = nullptr;
};

MssgBuf* Load(const uint8_t* data, size_t size) {
    MssgBuf* buffer = MssgBuf::Allocate("satmac-fuzz", 64);
    Check(buffer != nullptr);
    const size_t room = MssgBuf::kDataSize - 64;
    Check(buffer->Append(static_cast<uint32_t>(size < room ? size : room), data));
    return buffer;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool quiet = (Morvane::Testing::SilenceTraces(), true);
    (void)quiet;
    if (size < 3) return 0;
    Morvane::MUX::SATMAC::Up mux;
    mux.SetOwnId(LoadBe16(data));
    const bool takes = data[2] & 1;
    Layer link(takes, false), mesh(takes, true);
    mux.Register(0, &link);
    mux.Register(1, &mesh);
    data += 3;
    size -= 3;

    MssgBuf* frame = Load(data, size);
    const std::vector<uint8_t> before(frame->Data(), frame->Data() + frame->m_length);
    if (!mux.PushUp(frame)) {
        Check(std::vector<uint8_t>(frame->Data(), frame->Data() + frame->m_length) == before);
        MssgBuf::Release(frame, "satmac-fuzz");
    }

    // The same bytes pulled back down as a mesh buffer for the peer they name.
    MssgBuf* pulled = Load(data, size);
    pulled->m_sat_mac_id = size >= 4 ? LoadBe16(data + 2) : 0;
    mesh.m_next = pulled;
    uint8_t context[4] = {0, 0, 1, 0};
    if (MssgBuf* got = mux.PullDown(context)) {
        Check(got == pulled && got->m_length >= 4);
        Check((LoadBe16(got->Data()) & 0x8000) == 0 && (LoadBe16(got->Data() + 2) & 0x8000));
        MssgBuf::Release(got, "satmac-fuzz");
    }
    return 0;
}
