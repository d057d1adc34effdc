// Arbitrary ARP frames from the EtherType MUX into the ARP layer, with VLAN 1
// and VLAN 5 addressed. The first byte sets "reply" (bit 0), a lower that
// refuses (bit 1), a packet sent down to the frame's sender before the frame
// (bit 2), a tick after it (bit 3) and the frame once more from each of the
// 255 sender addresses after its own (bit 4), which fills the cache within a
// few inputs; the rest is the frame in the stack form (VLAN word, EtherType,
// ARP body), as much as fits a buffer.
//
// Checks that every buffer handed below is live, in no queue and no longer
// than it came, that after each input every buffer is back in the pool but
// those the pending queue holds, and that the cache's index holds exactly
// the entries of its buckets (the world lives on, so the cache fills up to
// its bound and replaces).
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "foundation/core/byte_order.h"
#include "foundation/core/mssg_buf.h"
#include "foundation/testing/packet_support.h"
#include "foundation/testing/test_support.h"
#include "messages/xdr/xdr_helpers.h"
#include "net/config/vlan_interface.h"
#include "net/lan/arp_layer.h"

namespace {

using namespace Morvane;

constexpr uint32_t kHeadroom = 128;
const uint8_t kOwnMac[6] = {0x02, 0x00, 0x00, 0x01, 0x02, 0x03};

void Check(bool ok) {
    if (!ok) __builtin_trap();
}

using Morvane::Testing::Outstanding;

class Lower : public Protocol {
  public:
    Lower() : Protocol("MAC-Layer") {}
    bool PushDown(MssgBuf* buffer) override {
        Check(buffer != nullptr && buffer->m_free == 0 && buffer->m_queue == nullptr);
        Check(buffer->m_headroom + buffer->m_length <= MssgBuf::kDataSize);
        if (m_refuse) return false;
        MssgBuf::Release(buffer, "fuzz-lower");
        return true;
    }
    bool m_refuse = false;
};

struct World {
    World() : layer(&vlans) {
        Testing::SilenceTraces();
        vlans.SetAddress(1, IpAddr(0xC0A84D01u));
        vlans.SetAddress(5, IpAddr(0x0A050001u));
        layer.SetLower(&lower);
        layer.SetTimerManager(&timers);
        Check(layer.Start(nullptr, kOwnMac));
        layer.DebugChannel().AddMember(9, &trace);
    }
    Testing::TestTimerManager timers;
    Config::VLANInterface vlans;
    Lower lower;
    Testing::RecordingWritable trace;
    ARP::Layer layer;
};

World& TheWorld() {
    static World* world = new World();
    return *world;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    World& world = TheWorld();
    const uint8_t control = data[0];
    ++data;
    --size;
    if (size > MssgBuf::kDataSize - kHeadroom) size = MssgBuf::kDataSize - kHeadroom;
    world.layer.Params().SetInt(ARP::Layer::kReply, control & 1);
    world.lower.m_refuse = (control & 2) != 0;
    world.trace.Clear();

    if ((control & 4) != 0 && size >= 22) {
        MssgBuf* packet = MssgBuf::Allocate("fuzz", kHeadroom);
        Check(packet != nullptr);
        Check(packet->Append(4, data));
        packet->m_next_hop = IpAddr(LoadBe32(data + 18));
        Check(world.layer.PushDown(packet));
    }

    const uint32_t before = Outstanding();
    MssgBuf* buffer = MssgBuf::Allocate("fuzz", kHeadroom);
    Check(buffer != nullptr);
    Check(buffer->Append(static_cast<uint32_t>(size), data));
    if (!world.layer.PushUp(buffer)) {
        Check(buffer->m_free == 0 && buffer->m_length == size);
        MssgBuf::Release(buffer, "fuzz");
    }
    if ((control & 16) != 0 && size >= 22) {
        std::vector<uint8_t> frame(data, data + size);
        for (uint32_t i = 1; i < 256; ++i) {
            StoreBe32(frame.data() + 18, LoadBe32(data + 18) + i);
            MssgBuf* again = MssgBuf::Allocate("fuzz", kHeadroom);
            Check(again != nullptr);
            Check(again->Append(static_cast<uint32_t>(size), frame.data()));
            if (!world.layer.PushUp(again)) MssgBuf::Release(again, "fuzz");
        }
    }
    if ((control & 8) != 0) world.layer.OnTimeout(0);
    // Flushed or dropped packets may leave the queue; none may be added.
    Check(Outstanding() <= before);
    Check(Outstanding() >= world.layer.Pending().Count());
    const auto* cache = static_cast<const ARP::Cache*>(world.layer.GetTable());
    Check(cache->IndexMatchesForTest() && cache->Count() == cache->CountForTest());
    return 0;
}
