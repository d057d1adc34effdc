// The hub's mesh updates into the TDMA remote layer's handlers. The remote
// joins group 7 as HDLC address 0x123 on plans made here; it is 10.1.1.1 on
// VLAN 10 and 10.2.2.2 on VLAN 20, and holds a static route to
// 192.168.1.0/24 via 10.1.1.9. The first byte sets the mesh-receive flag
// (bit 0), the tx-only flag (bit 1), the routing interface (bit 2) and the
// stack manager's mesh flag (bit 3). Then a series of items, an operation
// byte (low three bits) and its operands:
//   0, 1, 2 an ARP, route or tx-mode update: a length word, then that many
//     bytes as they stand; with bit 3 of the operation byte set, bytes 4-7
//     are the remote's group (when there are eight);
//   3 the transmit state (operand modulo 5);
//   4 the once-a-second status;
//   5 an aging tick of the mesh ARP table;
//   6 the SBC's frame scale (operand byte);
//   7 a look-up of VLAN (word) and address (four bytes).
// Every message is handed over in a heap copy of exactly its bytes. After
// each item the table's list and index agree, no entry names this remote,
// and the static route stands as it was; after each input every buffer is
// back in the pool.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "foundation/core/console_output.h"
#include "foundation/core/mssg_buf.h"
#include "foundation/core/report_event.h"
#include "foundation/testing/fuzz_reader.h"
#include "foundation/testing/packet_support.h"
#include "foundation/testing/test_support.h"
#include "net/config/vlan_interface.h"
#include "net/router/route.h"
#include "net/router/route_table.h"
#include "net/router/router_core.h"
#include "net/router/router_interface.h"
#include "net/router/vlan_table.h"
#include "oob/mesh/mesh_arp.h"
#include "oob/remote/oob_remote_test_support.h"
#include "oob/tdma/testing/tdma_stand_ins.h"

namespace {

using namespace Morvane;
using namespace Morvane::OOB;
using namespace Morvane::OOB::Testing;
using Msg = IGrpTimePlanMsg_9_0;
using Reader = Morvane::Testing::FuzzReader;

constexpr uint16_t kGroup = 7;
constexpr uint16_t kHdlc = 0x123;
constexpr IpAddr kOwn10{0x0A010101};
constexpr IpAddr kOwn20{0x0A020202};
constexpr IpAddr kStaticNet{0xC0A80100};
constexpr IpAddr kStaticMask{0xFFFFFF00};
constexpr IpAddr kStaticGateway{0x0A010109};

void Check(bool ok) {
    if (!ok) __builtin_trap();
}

int Quiet(const char*, ...) { return 0; }
void QuietPost(uint32_t, uint32_t, uint32_t, const char*, va_list) {}

class Sink : public Writable {
  public:
    int Write(const char*, uint32_t len) override { return static_cast<int>(len); }
};

struct Setup {
    Setup() {
        Morvane::Testing::SilenceTraces();
        SetEventReportSinks({&Quiet, &QuietPost});
        SetConsoleOutput(&sink);
        Morvane::Testing::WatchPoolComplaints();
    }
    Sink sink;
};

Router::Table* NewSlowTable() { return new Router::SlowTable(); }

std::vector<uint8_t> Encoded(Msg& msg) {
    std::vector<uint8_t> bytes(4096);
    uint32_t length = static_cast<uint32_t>(bytes.size());
    if (!msg.Encode(bytes.data(), &length)) return {};
    bytes.resize(length);
    return bytes;
}

void FeedPlan(TdmaRemote& layer, Msg& msg) {
    const std::vector<uint8_t> bytes = Encoded(msg);
    layer.ProcessTimePlanMsg(bytes.data(), static_cast<uint32_t>(bytes.size()));
}

Msg Made(uint16_t seq, uint16_t flags) {
    Msg msg;
    msg.Clear(seq);
    msg.SetFlags(flags);
    msg.SetVersions(1, 1, 1);
    msg.SetSuperframeId(kGroup);
    msg.SetFrameId(3);
    msg.SetSlotRange(0, 0);
    return msg;
}

void CheckTable(Config::VLANInterface& vlans) {
    const RmtMeshArp* table = RmtMeshArp::Instance();
    if (table == nullptr) return;
    uint32_t seen = 0;
    table->ForEach([&](const RmtMeshArp::RmtMeshArpEntry& entry) {
        ++seen;
        Check(table->Find(entry.m_vlan, entry.m_address) == &entry);
        Check(table->LookupHdlc(entry.m_vlan, entry.m_address) == entry.m_hdlc);
        Check(entry.m_ttl >= 0 && entry.m_ttl <= RmtMeshArp::kTtl);
        Check(!(vlans.GetAddress(entry.m_vlan) == entry.m_address));
    });
    Check(seen == table->Count());
}

void Run(Reader& in) {
    uint32_t state = 0;
    FakeRemoteHardware hw;
    FakeTdmaHardware tdma;
    FakeSi si;
    RecordingShim shim;
    SourceAbove above;
    FakeStackManager stack;
    hw.m_fsd = 5000;
    hw.m_ncr = true;
    si.m_sct.m_inrouteGroupId = kGroup;
    si.m_fct.m_inrouteGroupId = kGroup;
    si.m_tct.m_inrouteGroupId = kGroup;
    si.m_sct.m_ncrBase = 1ull << 40;
    si.m_sct.m_sequenceNumber = 100;
    si.m_sct.m_inrouteDuration = 16 * 64;
    TCT::TimeslotEntry& slot = si.Timeslot(0);
    slot.m_symbolRate = 1350000;
    slot.m_timeslotDuration = 16;
    slot.m_blockSize = 1;
    si.Inroute(3, 64, 0);

    Config::VLANInterface vlans;
    vlans.SetAddress(10, kOwn10);
    vlans.SetAddress(20, kOwn20);
    Router::VLANTable tables(&NewSlowTable);
    Router::Core core(&tables);
    Router::Interface iface("mesh-fuzz", 1);
    Check(core.AddRoute(10, kStaticNet, kStaticMask, kStaticGateway, &iface, 2, 0, "S"));

    const uint8_t flags = in.Byte();
    TdmaRemoteInBlock layer = MakeInBlock(&vlans, &core, nullptr, &state, nullptr);
    layer->SetRemoteHardware(&hw);
    layer->SetTdmaHardware(&tdma);
    layer->SetSiTables(&si);
    layer->SetSiControl(&si);
    layer->SetLowerShim(&shim);
    layer->SetUpper(&above);
    layer->SetStackManager(&stack);
    layer->SetMeshEnabled((flags & 1) != 0);
    layer->SetMeshTxOnly((flags & 2) != 0);
    if (flags & 4) layer->SetMeshRouteInterface(&iface);
    stack.m_meshEnabled = (flags & 8) != 0;
    layer->m_isNetKeyValid = true;
    layer->Stats().SetInt(Base::kOobAllocated, 1);

    Msg answer = Made(100, Msg::kAcq | Msg::kDidBased | Msg::kHdlcMap);
    answer.SetHdlcMap(layer->GetDid(), kHdlc, 10, 12, 15);
    IGrpTimePlanMsg_9_0::UcpEntry ucp;
    (void)answer.AddUcpEntry(ucp);
    FeedPlan(*layer, answer);
    Msg join = Made(101, 0);
    ucp.m_inrouteId = kHdlc;
    (void)join.AddUcpEntry(ucp);
    FeedPlan(*layer, join);

    while (!in.Empty()) {
        const uint8_t op = in.Byte();
        switch (op & 7) {
            case 0:
            case 1:
            case 2: {
                std::vector<uint8_t> bytes = in.Take(in.Word());
                if ((op & 8) && bytes.size() >= 8) {
                    bytes[4] = bytes[5] = bytes[6] = 0;
                    bytes[7] = static_cast<uint8_t>(kGroup);
                }
                const uint32_t length = static_cast<uint32_t>(bytes.size());
                std::unique_ptr<uint8_t[]> copy(new uint8_t[length]);
                if (length) std::memcpy(copy.get(), bytes.data(), length);
                if ((op & 7) == 0)
                    layer->ProcessArpUpdateMsg(copy.get(), length);
                else if ((op & 7) == 1)
                    layer->ProcessMeshrpUpdateMsg(copy.get(), length);
                else
                    layer->ProcessMeshTxmodeUpdateMsg(copy.get(), length);
                break;
            }
            case 3:
                layer->SetTxMode(in.Byte() % 5);
                break;
            case 4:
                layer->UpdateStatus();
                break;
            case 5:
                if (RmtMeshArp* table = RmtMeshArp::Instance()) table->OnTimeout(0);
                break;
            case 6:
                layer->SetFrameScale(in.Byte());
                break;
            default: {
                const uint16_t vlan = static_cast<uint16_t>(in.Word());
                const IpAddr address(in.Word32());
                if (const RmtMeshArp* table = RmtMeshArp::Instance()) {
                    const RmtMeshArp::RmtMeshArpEntry* entry = table->Find(vlan, address);
                    Check(table->LookupHdlc(vlan, address) == (entry ? entry->m_hdlc : 0));
                }
                break;
            }
        }
        CheckTable(vlans);
        const Router::Route* kept =
            core.FindRoute(10, kStaticNet, kStaticMask, kStaticGateway, &iface);
        Check(kept != nullptr && kept->GetMetric() == 2 && !kept->IsDynamic());
        Check(core.FindRoute(10, kStaticNet, kStaticMask, kOwn10, &iface) == nullptr);
    }
    layer.reset();
    delete RmtMeshArp::Instance();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Setup setup;
    static Morvane::Testing::TempSysRoot root("tdma_mesh_fuzz");
    TdmaRemote::ResetTdmaProcessValuesForTest();
    Remote::ResetProcessValuesForTest();
    Morvane::Testing::PoolComplained() = false;
    const uint32_t before = Morvane::Testing::Outstanding();
    Reader in{data, size};
    Run(in);
    Check(Morvane::Testing::Outstanding() == before);
    Check(!Morvane::Testing::PoolComplained());
    return 0;
}
