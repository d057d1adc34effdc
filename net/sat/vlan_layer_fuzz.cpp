// Arbitrary packets through the VLAN layer, in each mode: from the satellite up
// and back down, or from above down and back up.
// Byte 0 sets up the layer:
//   bits 0-1  the mode
//   bit 2     the layer above refuses
//   bit 3     the packet comes from above instead of from the satellite
//   bit 4     the layer below refuses
//   bit 5     mode and "vid" are loaded from an option group "VLAN", where
//             bits 6-7 move the mode by -4, 0, 4 or 8 (out of range as well)
// Byte 1 is the headroom; bytes 2-3 "vid" and 4-5 the buffer's VLAN metadata
// (big-endian); the rest is the packet, as far as the data area holds it.
//
// Checks that a refusal leaves the packet as it came, that what passes up has
// the prefix its mode gives (the satellite bytes behind it untouched) and
// converts back down to the satellite form, that what goes down loses the
// prefix its mode removes and comes back up with its VLAN, that one counter
// moves per packet passed, and that every buffer comes back to the pool.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "foundation/core/mssg_buf.h"
#include "foundation/core/protocol.h"
#include "foundation/options/options.h"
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

uint32_t Sent(Layer& layer) {
    return layer.Stats().GetUInt(Layer::kTxNorm) + layer.Stats().GetUInt(Layer::kTxVlan);
}

// The bytes a mode adds coming up (and removes going down), and the VLAN
// field it reads coming up.
uint32_t Added(int32_t mode) { return mode == 1 ? 2 : mode == 2 ? 0 : 4; }
uint32_t Field(int32_t mode) { return mode == 1 ? 2 : mode == 2 ? 4 : 0; }

// Down from above: a packet too short for the prefix, or one the layer below
// refuses, comes back as it was; what passes has the satellite form of its mode
// and, pushed back up, carries the prefix's VLAN again.
void FromAbove(Layer& layer, Keeper& upper, Keeper& lower, const Bytes& in, uint32_t headroom,
               uint16_t meta) {
    const int32_t mode = layer.GetMode();
    MssgBuf* buffer = Morvane::Testing::BufferOf(in, headroom, "vlan_fuzz");
    if (buffer == nullptr) return;
    buffer->m_vlan_id = meta;
    if (!layer.PushDown(buffer)) {
        Check(lower.m_kept == nullptr && Sent(layer) == 0);
        Check(buffer->m_headroom == headroom && buffer->m_vlan_id == meta);
        Check(Morvane::Testing::DataOf(buffer) == in);
        MssgBuf::Release(buffer, "vlan_fuzz");
        return;
    }
    Check(in.size() >= 4 && Sent(layer) == 1);
    MssgBuf* down = lower.Take();
    Check(down == buffer);
    const uint16_t vid = LoadBe16(in.data()) & 0x0FFF;
    Check(down->m_vlan_id == vid);
    Bytes expected(in.begin() + Added(mode), in.end());
    if (mode == 1) StoreBe16(expected.data(), vid);
    Check(Morvane::Testing::DataOf(down) == expected);

    // Back up, the packet gets the prefix again with the VLAN it went down with.
    const uint32_t before = Received(layer);
    Check(layer.PushUp(down));
    MssgBuf* up = upper.Take();
    Check(Received(layer) == before + (up != nullptr ? 1u : 0u));
    if (up == nullptr) return;
    const Bytes out = Morvane::Testing::DataOf(up);
    Check(out.size() == in.size());
    Check(Bytes(out.begin() + 4, out.end()) == Bytes(in.begin() + 4, in.end()));
    if (mode == 2) {
        Check(out == in);
    } else {
        if (mode != 0) Check(LoadBe16(out.data()) == vid);
        Check(LoadBe16(out.data() + 2) == 0x0800);
    }
    MssgBuf::Release(up, "vlan_fuzz");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool silenced = (Morvane::Testing::SilenceTraces(), true);
    (void)silenced;
    if (size < 6) return 0;
    const uint8_t setup = data[0];
    const uint32_t headroom = data[1];
    const int32_t vid = LoadBe16(data + 2);
    const uint16_t meta = LoadBe16(data + 4);
    size_t length = size - 6;
    if (length > MssgBuf::kDataSize - headroom) length = MssgBuf::kDataSize - headroom;
    const Bytes in(data + 6, data + 6 + length);

    const uint32_t before = Morvane::Testing::Outstanding();
    Keeper upper;
    Keeper lower;
    upper.m_refuse = (setup & 4) != 0;
    lower.m_refuse = (setup & 0x10) != 0;
    Layer layer;
    layer.SetUpper(&upper);
    layer.SetLower(&lower);
    int32_t mode = setup & 3;
    if (setup & 0x20) {
        // As the option file gives them: a mode out of range falls back to 2,
        // and mode 0 with a VLAN of its own is read as mode 1.
        const int32_t given = mode + 4 * (setup >> 6) - 4;
        const std::string text =
            "[VLAN]\nmode = " + std::to_string(given) + "\nvid = " + std::to_string(vid) + "\n";
        Options options;
        Check(options.Parse(text.c_str(), false));
        layer.OptionsUpdated(&options);
        mode = given < 0 || given > 3 ? 2 : given == 0 && vid != 1 ? 1 : given;
        Check(layer.Params().GetInt(Layer::kMode) == mode);
        Check(layer.Params().GetInt(Layer::kVid) == vid);
    } else {
        layer.Params().SetInt(Layer::kMode, mode);
        layer.Params().SetInt(Layer::kVid, vid);
    }
    Check(layer.GetMode() == mode);

    if (setup & 8) {
        FromAbove(layer, upper, lower, in, headroom, meta);
        Check(Morvane::Testing::Outstanding() == before);
        return 0;
    }

    MssgBuf* buffer = Morvane::Testing::BufferOf(in, headroom, "vlan_fuzz");
    if (buffer == nullptr) return 0;
    buffer->m_vlan_id = meta;

    const uint32_t added = Added(mode);
    const uint32_t field = Field(mode);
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

        // Back down, the packet takes its satellite form again; refused below,
        // it is the caller's as it was.
        const uint32_t up_headroom = up->m_headroom;
        const uint16_t up_meta = up->m_vlan_id;
        if (!layer.PushDown(up)) {
            Check(lower.m_refuse && Sent(layer) == 0);
            Check(up->m_headroom == up_headroom && up->m_vlan_id == up_meta);
            Check(Morvane::Testing::DataOf(up) == out);
            MssgBuf::Release(up, "vlan_fuzz");
        } else {
            MssgBuf* down = lower.Take();
            Check(down == up && Sent(layer) == 1);
            Bytes expected = in;
            if (mode == 1) StoreBe16(expected.data(), LoadBe16(in.data()) & 0x0FFF);
            Check(Morvane::Testing::DataOf(down) == expected);
            MssgBuf::Release(down, "vlan_fuzz");
        }
    }
    Check(Morvane::Testing::Outstanding() == before);
    return 0;
}
