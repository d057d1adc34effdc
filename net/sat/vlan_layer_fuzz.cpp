// Arbitrary packets from the satellite up through the VLAN layer, in each mode.
// Byte 0: bits 0-1 the mode, bit 2 the layer above refuses; byte 1 the
// headroom; bytes 2-3 "vid" and 4-5 the buffer's VLAN metadata (big-endian);
// the rest is the packet, as far as the data area holds it.
//
// Checks that a refusal leaves the packet as it came, that what passes up has
// the prefix its mode gives (the satellite bytes behind it untouched) and
// converts back down to the satellite form, that one counter moves per packet
// passed, and that every buffer comes back to the pool.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "foundation/core/mssg_buf.h"
#include "foundation/core/protocol.h"
#include "foundation/testing/packet_support.h"
#include "foundation/testing/test_support.h"
#include "messages/xdr/xdr_helpers.h"
#include "net/sat/vlan_layer.h"

namespace {

using Morvane::Testing::Bytes;
using Morvane::VLAN::Layer;

void Check(bool ok) {
    if (!ok) __builtin_trap();
}

// Keeps what it is offered (one buffer at a time), or refuses it.
class Keeper : public Protocol {
  public:
    Keeper() : Protocol("keeper") {}
    bool PushUp(MssgBuf* buffer) override { return Keep(buffer); }
    bool PushDown(MssgBuf* buffer) override { return Keep(buffer); }
    bool Keep(MssgBuf* buffer) {
        if (m_refuse) return false;
        Check(m_kept == nullptr);
        m_kept = buffer;
        return true;
    }
    MssgBuf* Take() {
        MssgBuf* buffer = m_kept;
        m_kept = nullptr;
        return buffer;
    }
    MssgBuf* m_kept = nullptr;
    bool m_refuse = false;
};

uint32_t Received(Layer& layer) {
    return layer.Stats().GetUInt(Layer::kRxNorm) + layer.Stats().GetUInt(Layer::kRxVlan);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool silenced = (Morvane::Testing::SilenceTraces(), true);
    (void)silenced;
    if (size < 6) return 0;
    const int32_t mode = data[0] & 3;
    const uint32_t headroom = data[1];
    const int32_t vid = LoadBe16(data + 2);
    const uint16_t meta = LoadBe16(data + 4);
    size_t length = size - 6;
    if (length > MssgBuf::kDataSize - headroom) length = MssgBuf::kDataSize - headroom;
    const Bytes in(data + 6, data + 6 + length);

    const uint32_t before = Morvane::Testing::Outstanding();
    Keeper upper;
    Keeper lower;
    upper.m_refuse = (data[0] & 4) != 0;
    Layer layer;
    layer.SetUpper(&upper);
    layer.SetLower(&lower);
    layer.Params().SetInt(Layer::kMode, mode);
    layer.Params().SetInt(Layer::kVid, vid);

    MssgBuf* buffer = Morvane::Testing::BufferOf(in, headroom, "vlan_fuzz");
    if (buffer == nullptr) return 0;
    buffer->m_vlan_id = meta;

    const uint32_t added = mode == 1 ? 2 : mode == 2 ? 0 : 4;
    const uint32_t field = mode == 1 ? 2 : mode == 2 ? 4 : 0;
    if (!layer.PushUp(buffer)) {
        Check(length >= field && headroom < added);
        Check(buffer->m_headroom == headroom && Morvane::Testing::DataOf(buffer) == in);
        MssgBuf::Release(buffer, "vlan_fuzz");
    }
    MssgBuf* up = upper.Take();
    Check(Received(layer) == (up != nullptr ? 1u : 0u));
    if (up != nullptr) {
        const Bytes out = Morvane::Testing::DataOf(up);
        Check(out.size() == in.size() + added);
        // Behind what was added, the satellite bytes stand as they came (in
        // mode 1 behind the VLAN field, which moved into the prefix).
        const uint32_t kept = mode == 1 ? 2 : 0;
        Check(Bytes(out.begin() + added + kept, out.end()) == Bytes(in.begin() + kept, in.end()));
        if (mode == 0) Check(LoadBe16(out.data()) == (vid & 0x0FFF));
        if (mode == 1) Check(LoadBe16(out.data()) == (LoadBe16(in.data()) & 0x0FFF));
        if (mode == 3) Check(LoadBe16(out.data()) == (meta & 0x0FFF));
        if (mode != 2) Check(LoadBe16(out.data() + 2) == 0x0800);

        // Back down, the packet takes its satellite form again.
        Check(layer.PushDown(up));
        MssgBuf* down = lower.Take();
        Check(down == up);
        Bytes expected = in;
        if (mode == 1) StoreBe16(expected.data(), LoadBe16(in.data()) & 0x0FFF);
        Check(Morvane::Testing::DataOf(down) == expected);
        MssgBuf::Release(down, "vlan_fuzz");
    }
    Check(Morvane::Testing::Outstanding() == before);
    return 0;
}
