// Bytes from the satellite into an initiator and a responder that hold
// pseudowires in every state (Idle, Ready, Requested, Replied, Established,
// Established[ROHC]) and connections in RequestSent, ReplySent and
// Established, with frames from the LAN between. Records: a length byte, a
// kind byte (bits 0-1: 0 up into the remote, 1 up into the hub, 2 a frame down
// at the remote, 3 down at the hub; bits 2-4: for a frame down, the SVN it
// carries, 10 to 80, bit 5 making it two-part; bit 7: two seconds pass first),
// then the bytes. Checks that every buffer goes back to the pool exactly once.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "foundation/core/mssg_buf.h"
#include "foundation/options/options.h"
#include "foundation/testing/packet_support.h"
#include "foundation/testing/test_support.h"
#include "pwe/pseudowire.h"
#include "pwe/spwp.h"
#include "pwe/testing/spwp_bytes.h"
#include "pwe/testing/spwp_pair.h"

namespace {

using Morvane::PseudoWire;
using Morvane::SPWP;
using Morvane::Testing::Bytes;
using Morvane::Testing::SpwpPair;

void Check(bool ok) {
    if (!ok) __builtin_trap();
}

class Discard : public Writable {
  public:
    int Write(const char*, uint32_t len) override { return static_cast<int>(len); }
};

void Down(SPWP& layer, const Bytes& frame, uint32_t svn) {
    MssgBuf* buffer = Morvane::Testing::BufferOf(frame, 64);
    Check(buffer != nullptr);
    buffer->m_vlan_word = svn;
    if (!layer.PushDown(buffer)) MssgBuf::Release(buffer, "fuzz");
}

// Every state on both sides, and connections half-way and done on PW 1.
void Prepare(SpwpPair& pair) {
    using namespace Morvane;
    using namespace Morvane::Testing;
    pair.LinkUp();
    pair.Pump();
    Down(pair.Remote(), Frame(kMacB, kMacA, 0x0800, Ipv4Packet()), 10);
    Down(pair.Hub(), Frame(kMacA, kMacB, 0x0800, Ipv4Packet()), 10);
    pair.Pump();
    Down(pair.Remote(), Frame(kMacC, kMacA, 0x0800, Ipv4Packet()), 10);
    pair.RunActivities();
    SpwpPair::Deliver(pair.m_remote_sat, pair.Hub());
    pair.m_hub_sat.Clear();
    pair.m_hub_lan.Clear();
    SPWP& remote = pair.Remote();
    SPWP& hub = pair.Hub();
    remote.Pw(3)->ChangeState(PwStateIdle::Instance(), "fuzz");
    remote.Pw(4)->Context().m_debug_mode = 1;
    remote.Pw(4)->ChangeState(PwStateReady::Instance(), "fuzz");
    remote.Pw(5)->ChangeState(PwStateRequested::Instance(), "fuzz");
    remote.Pw(6)->ChangeState(PwStateEstablishedROHC::Instance(), "fuzz");
    hub.Pw(3)->ChangeState(PwStateReady::Instance(), "fuzz");
    hub.Pw(5)->ChangeState(PwStateReplied::Instance(), "fuzz");
    hub.Pw(6)->ChangeState(PwStateEstablishedROHC::Instance(), "fuzz");
    Check(remote.Pw(1)->State() == PwStateEstablished::Instance());
    Check(remote.Pw(1)->Context().m_connections.size() == 3);
    Check(hub.Pw(1)->Context().m_connections.size() == 3);
    Check(hub.Pw(2)->State() == PwStateEstablished::Instance());
    pair.m_remote_sat.Clear();
    pair.m_hub_sat.Clear();
    pair.m_remote_lan.Clear();
    pair.m_hub_lan.Clear();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool quiet =
        (Morvane::Testing::SilenceTraces(), Morvane::Testing::WatchPoolComplaints(), true);
    (void)quiet;
    Morvane::Testing::PoolComplained() = false;
    Discard discard;
    {
        // Parsed once: the layers only read their options.
        static const std::unique_ptr<Options> remote = Morvane::Testing::OptionsOf(
            "[SVN_10]\n[SVN_20]\nce_tag_transparency=1\n[SVN_30]\n[SVN_40]\n[SVN_50]\n"
            "[SVN_60]\n[SVN_70_8]\nce_tag_transparency=2\n");
        static const std::unique_ptr<Options> hub = Morvane::Testing::OptionsOf("");
        SpwpPair pair(remote.get(), hub.get());
        pair.Remote().DebugChannel().AddMember(9, &discard);
        Prepare(pair);

        size_t at = 0;
        while (at + 2 <= size) {
            const size_t length = data[at];
            const uint8_t kind = data[at + 1];
            at += 2;
            const size_t take = length < size - at ? length : size - at;
            const Bytes bytes(data + at, data + at + take);
            at += take;
            if (kind & 0x80) pair.Advance(2000);
            SPWP& layer = (kind & 1) ? pair.Hub() : pair.Remote();
            if (kind & 2) {
                uint32_t svn = 10u * (((kind >> 2) & 7) + 1);
                if (kind & 0x20) svn = svn << 16 | (take > 0 ? bytes[0] : 1u);
                Down(layer, bytes, svn);
            } else {
                MssgBuf* buffer = Morvane::Testing::BufferOf(bytes, 64);
                Check(buffer != nullptr || bytes.empty());
                if (buffer == nullptr) buffer = MssgBuf::Allocate("fuzz", 64);
                if (!layer.PushUp(buffer)) MssgBuf::Release(buffer, "fuzz");
            }
            pair.RunActivities();
            for (const MssgBuf* held : pair.m_remote_sat.m_held)
                Check(held->m_headroom + held->m_length <= MssgBuf::kDataSize);
        }
        // What the two ends said to each other in answer goes across too.
        pair.Pump();
        pair.m_remote_sat.Clear();
        pair.m_hub_sat.Clear();
        pair.m_remote_lan.Clear();
        pair.m_hub_lan.Clear();
        Check(pair.Leaked() == 0);
    }
    Check(!Morvane::Testing::PoolComplained());
    return 0;
}
