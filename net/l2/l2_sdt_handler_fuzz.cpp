// Arbitrary frames through the SDT handler and the pseudowire Ethernet MUX.
// Byte 0 picks the mode (low two bits), whether a layer-3 outer tag is set
// (bit 2), the insertion's layer-3 flag (bit 3), the foreign-destination flag
// of the frame the MUX gets (bit 4) and the insertion's priority (bits 5-7);
// byte 1 the headroom; the rest is the frame. Checks that decoding never changes the frame, that
// nothing leaves the data area, that removing what an insertion added gives the
// frame back, and that the MUX keeps or hands on every frame exactly once.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "foundation/core/mssg_buf.h"
#include "foundation/testing/test_support.h"
#include "net/config/vlan_list.h"
#include "net/l2/l2_sdt_handler.h"
#include "net/mux/mux.h"

namespace {

void Check(bool ok) {
    if (!ok) __builtin_trap();
}

// Takes every frame handed up and releases it.
class Taker : public Protocol {
  public:
    Taker() : Protocol("taker") {}
    bool PushUp(MssgBuf* buffer) override {
        Check(buffer->m_headroom + buffer->m_length <= MssgBuf::kDataSize);
        MssgBuf::Release(buffer, "taker");
        return true;
    }
};

MssgBuf* Load(uint32_t headroom, const uint8_t* data, size_t size) {
    MssgBuf* buffer = MssgBuf::Allocate("sdt-fuzz", headroom);
    Check(buffer != nullptr);
    const size_t room = MssgBuf::kDataSize - headroom;
    const uint32_t length = static_cast<uint32_t>(size < room ? size : room);
    Check(buffer->Append(length, data));
    return buffer;
}

std::vector<uint8_t> Bytes(const MssgBuf* buffer) {
    return std::vector<uint8_t>(buffer->Data(), buffer->Data() + buffer->m_length);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool quiet = (Morvane::Testing::SilenceTraces(), true);
    (void)quiet;
    if (size < 2) return 0;
    // The two control bytes are read here only: behind them data is the
    // frame, which may be empty.
    const uint8_t control = data[0];
    const uint32_t headroom = data[1];
    data += 2;
    size -= 2;
    Morvane::L2_SDT_Handler handler;
    handler.m_mode = static_cast<Morvane::SDT_Mode>(control & 3);
    handler.m_ethertype = handler.m_mode == Morvane::kSdtQinq ? 0x9100 : 0x8100;
    handler.m_ethertype2 = handler.m_mode == Morvane::kSdtQinq ? 0x8100 : 0xFFFF;
    handler.m_l3_outer = (control & 4) ? 100 : Morvane::kSdtNoL3Outer;
    const bool l3 = (control & 8) != 0;

    MssgBuf* frame = Load(headroom, data, size);
    const std::vector<uint8_t> before = Bytes(frame);
    uint32_t svn = 0, priority = 0;
    uint16_t ethertype = 0;
    const int result = handler.DecodeSDTFromFrame(frame, &svn, &ethertype, &priority);
    Check(result == -1 || result == static_cast<int>(handler.GetSDTLength()));
    Check(priority < 8);
    Check(Bytes(frame) == before);

    const uint32_t inserted_svn = handler.InsertSDT(frame, control >> 5, l3);
    const uint32_t grown = frame->m_length - static_cast<uint32_t>(before.size());
    Check(grown == 0 || grown == handler.GetSDTLength());
    Check(grown == 0 || inserted_svn != 0 || (frame->m_vlan_word == 0 && !l3));
    Check(frame->m_headroom + frame->m_length <= MssgBuf::kDataSize);
    if (grown) {
        // A frame that held its EtherType decodes as tagged now.
        uint32_t decoded = 0;
        const int again = handler.DecodeSDTFromFrame(frame, &decoded, &ethertype, &priority);
        Check(before.size() < 14 || again == static_cast<int>(grown));
        Check(handler.RemoveSDT(frame, static_cast<int>(grown)));
        Check(Bytes(frame) == before);
    }
    Check(handler.RemoveSDT(frame, static_cast<int>(size & 31)));
    Check(frame->m_headroom + frame->m_length <= MssgBuf::kDataSize);
    MssgBuf::Release(frame, "sdt-fuzz");

    // The MUX's classification of the same frame.
    Morvane::MUX::PWETH::Up mux;
    Taker bridge, mac;
    mux.Register(1, &bridge);
    mux.Register(2, &mac);
    Morvane::Config::VLANList vlans;
    static_cast<void>(vlans.Add(20));
    mux.AddL3Vlans(vlans);
    mux.SetSDTHandler(&handler);
    frame = Load(headroom, data, size);
    frame->m_flags = (control & 16) ? 0x1000 : 0;
    if (!mux.PushUp(frame)) MssgBuf::Release(frame, "sdt-fuzz");
    return 0;
}
