// Arbitrary frames from the satellite into the mesh MUX, and the same bytes
// pulled and pushed back down. Bytes 0-1 are the own id (big-endian); byte 2
// sets up the layers around the MUX:
//   bit 0  the layers above and the one below take what they get
//   bit 1  the pull asks the link layer (key 0) instead of the mesh layer
//   bit 2  the asked layer has nothing to give
//   bit 3  an upper neighbour, the default target, takes what the keyed
//          layers refuse or have no layer for
//   bit 4  no mesh layer is registered
//   bit 5  no link layer is registered
// The rest is the frame. Checks that a refused frame comes back unchanged,
// that a taken mesh frame names a non-zero peer, that a mesh buffer going
// down, pushed or pulled, carries the header of its peer and the own id and
// never leaves the data area, and that a link buffer pulled is untouched.
#include <algorithm>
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

// Below the MUX: sees only buffers that carry the mesh header.
class Lower : public Protocol {
  public:
    Lower(bool takes, uint16_t own_id) : Protocol("lower"), m_takes(takes), m_own_id(own_id) {}
    bool PushDown(MssgBuf* buffer) override {
        Check(buffer->m_length >= 4);
        Check(LoadBe16(buffer->Data()) == (buffer->m_sat_mac_id & 0x7FFF));
        Check(LoadBe16(buffer->Data() + 2) == (m_own_id | 0x8000));
        if (!m_takes) return false;
        MssgBuf::Release(buffer, "lower");
        return true;
    }
    bool m_takes;
    uint16_t m_own_id;
};

MssgBuf* Load(const uint8_t* data, size_t size) {
    MssgBuf* buffer = MssgBuf::Allocate("satmac-fuzz", 64);
    Check(buffer != nullptr);
    const size_t room = MssgBuf::kDataSize - 64;
    Check(buffer->Append(static_cast<uint32_t>(size < room ? size : room), data));
    return buffer;
}

std::vector<uint8_t> Bytes(const MssgBuf* buffer) {
    return std::vector<uint8_t>(buffer->Data(), buffer->Data() + buffer->m_length);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool quiet = (Morvane::Testing::SilenceTraces(), true);
    (void)quiet;
    if (size < 3) return 0;
    const uint16_t own_id = LoadBe16(data);
    const uint8_t setup = data[2];
    const bool takes = setup & 1;
    const bool pull_link = setup & 2;
    const bool pull_empty = setup & 4;
    Morvane::MUX::SATMAC::Up mux;
    mux.SetOwnId(own_id);
    Layer link(takes, false), mesh(takes, true), upper(true, false);
    Lower lower(takes, own_id);
    if (!(setup & 0x10)) mux.Register(1, &mesh);
    if (!(setup & 0x20)) mux.Register(0, &link);
    if (setup & 8) mux.SetUpper(&upper);
    mux.SetLower(&lower);
    data += 3;
    size -= 3;

    MssgBuf* frame = Load(data, size);
    const std::vector<uint8_t> before = Bytes(frame);
    if (!mux.PushUp(frame)) {
        Check(Bytes(frame) == before);
        MssgBuf::Release(frame, "satmac-fuzz");
    }

    // The same bytes pulled back down, as a mesh buffer or a link buffer.
    MssgBuf* pulled = Load(data, size);
    // The peer is the frame's source word; a frame too short to hold it goes
    // to the own id, so that a header with no room to go is tried as well.
    const uint16_t peer = size >= 4 ? LoadBe16(data + 2) : own_id;
    pulled->m_sat_mac_id = peer;
    Layer& asked = pull_link ? link : mesh;
    if (!pull_empty) asked.m_next = pulled;
    uint8_t context[4] = {0, 0, static_cast<uint8_t>(pull_link ? 0 : 1), 0};
    if (MssgBuf* got = mux.PullDown(context)) {
        Check(got == pulled && asked.m_next == nullptr);
        if (pull_link) {
            Check(Bytes(got) == before);
        } else {
            Check(got->m_length >= 4);
            Check(LoadBe16(got->Data()) == (peer & 0x7FFF));
            Check(LoadBe16(got->Data() + 2) == (own_id | 0x8000));
        }
        MssgBuf::Release(got, "satmac-fuzz");
    } else if (asked.m_next != nullptr || pull_empty) {
        // Not asked (no layer for the key) or nothing given: still ours.
        asked.m_next = nullptr;
        MssgBuf::Release(pulled, "satmac-fuzz");
    }

    // And pushed down for the same peer.
    MssgBuf* down = Load(data, size);
    down->m_sat_mac_id = peer;
    const std::vector<uint8_t> unsent = Bytes(down);
    if (!mux.PushDown(down)) {
        if (down->m_sat_mac_id == 0 || down->m_length < 4) {
            Check(Bytes(down) == unsent);
        } else {
            // Refused below: the header is written, the rest is untouched.
            Check(std::equal(unsent.begin() + 4, unsent.end(), down->Data() + 4));
        }
        MssgBuf::Release(down, "satmac-fuzz");
    }
    return 0;
}
