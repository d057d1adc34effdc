// OOB::TdmaRemote's mesh control: the mesh status to the hub, the SBC's
// silence and the mesh seconds, and the hub's ARP, tx-mode and route updates.
#include <cinttypes>
#include <cstring>

#include "foundation/core/byte_order.h"
#include "foundation/core/mssg_buf.h"
#include "foundation/core/report_event.h"
#include "foundation/core/trace.h"
#include "messages/mesh/mesh_messages.h"
#include "net/config/vlan_interface.h"
#include "net/router/route.h"
#include "net/router/router_core.h"
#include "oob/mesh/mesh_arp.h"
#include "oob/tdma/tdma_remote.h"

namespace Morvane {
namespace OOB {

namespace {

// Shared by every TDMA layer of the process, as the SBC's timing is.
uint32_t g_sbc_silence_limit = 0;

// Metrics from 16 up withdraw a route; 15 is the highest that still installs one.
constexpr uint8_t kUnreachableMetric = 16;
// Tags the routes added from mesh updates. The same tag is compared before a delete, so a
// withdrawal can't remove a route that came from another source.
constexpr const char kMeshSource[] = "M";

// The inroute group every mesh update carries in its second word; false for a
// message too short to hold it.
bool GroupOf(const uint8_t* data, uint32_t length, uint32_t* group) {
    // Bytes 4 to 7 are read big-endian, so 00 00 00 07 gives group 7. Eight bytes are the least
    // that hold them; on false, *group is left untouched.
    if (data == nullptr || length < 8) return false;
    *group = LoadBe32(data + 4);
    return true;
}

// Cuts the pointer to the width that %x expects; where pointers are 64 bits wide, only the low
// half is shown.
unsigned PointerWord(const void* pointer) {
    return static_cast<unsigned>(reinterpret_cast<uintptr_t>(pointer));
}

}  // namespace

// With the limit at 0, the first second counted in mesh already exceeds it and drops the remote to
// star.
void ResetSbcSilenceLimit() { g_sbc_silence_limit = 0; }

uint32_t TdmaRemote::GetSbcSilenceLimit() { return g_sbc_silence_limit; }

// The limit is three times the scale: a value of 10 gives 30, so the 31st silent second causes the
// fall. It changes the limit for all layers in the process.
void TdmaRemote::SetFrameScale(uint32_t value) { g_sbc_silence_limit = 3 * value; }

// The caller provides room for three words. The third counts every call of UpdateMeshSeconds, so
// it can exceed the sum of the other two when the transmit state is neither mesh nor acquired.
void TdmaRemote::GetTimingRecord(uint32_t* record) {
    if (record == nullptr) return;
    record[0] = m_in_mesh_seconds;
    record[1] = m_in_star_seconds;
    record[2] = m_meshSeconds;
}

uint32_t TdmaRemote::PrepareMeshStatusMessage(uint8_t* data, uint32_t room) {
    m_mesh_status->m_in_mesh = GetTxState() == kTxMesh;
    m_mesh_status->m_reserved1 = 0;
    m_mesh_status->m_reserved2 = 0;
    m_mesh_status->m_reserved3 = 0;
    TraceLevelPrintf(4, "PrepareMeshStatusMessage: m_meshStatusMsg.m_in_mesh = %d\n",
                     m_mesh_status->m_in_mesh ? 1 : 0);
    // Goes in as the room available and comes back from Encode as the bytes written; a failure is
    // reported as length 0.
    uint32_t length = room;
    if (data == nullptr || !m_mesh_status->Encode(data, &length)) {
        ReportEvent(0, 11, "ERROR Mesh Status Message Encode Failed");
        return 0;
    }
    return length;
}

void TdmaRemote::UpdateMeshStatusChange() {
    TracePrintf("UpdateMeshStatusChange status[%d]\n", GetTxState() == kTxMesh ? 1 : 0);
    MssgBuf* frame = BuildControlFrame(&TdmaRemote::EncodeMeshStatus, this, kStatusChannel);
    if (frame == nullptr) return;
    frame->m_flags |= kClearText;
    // A false return leaves the frame with this function, which must release it or the buffer is
    // lost; after a true return it must not be touched.
    if (!SendControlMessage(frame)) MssgBuf::Release(frame, kName);
}

// Meant to run once a second. The state is read once at the start, so the second in which the
// remote falls back to star still counts as a mesh second. A mesh state while the stack manager is
// absent or has mesh disabled adds to neither the mesh nor the star count.
void TdmaRemote::UpdateMeshSeconds() {
    ++m_meshSeconds;
    Count(kCurrentStateLastSeconds);
    const uint32_t state = GetTxState();
    if (m_stackMgr && m_stackMgr->IsMeshEnabled() && state == kTxMesh) {
        ++m_in_mesh_seconds;
        Count(kOxameshInMeshSeconds);
        // Left as it is after the fall: the next hello restarts it.
        if (++m_sbc_silence > g_sbc_silence_limit) {
            SetTxMode(kTxAcquired);
            TracePrintf("lost sync with SBC , fall to 'star' from 'in mesh'\n");
            if (RmtMeshArp* table = RmtMeshArp::Instance()) table->Clear();
        }
    } else if (state == kTxAcquired) {
        ++m_in_star_seconds;
        Count(kOxameshInStarSeconds);
    }
}

// Makes the process-wide table on first use. The timer manager is set before the table is
// published, and only then: a table that already exists is returned as it is, even if the stack
// manager was attached later.
RmtMeshArp* TdmaRemote::MeshArp() {
    RmtMeshArp* table = RmtMeshArp::Instance();
    if (table) return table;
    // It lives to the process's end, as the one main makes does.
    table = new RmtMeshArp(nullptr);
    table->SetManager(m_stackMgr ? m_stackMgr->GetTimerManager() : nullptr);
    RmtMeshArp::SetInstance(table);
    RmtMeshArp::RegisterCommand(this);
    return table;
}

const char* TdmaRemote::MeshTxModeName() {
    // Asking must not make the table: a missing one is shown as no line.
    const RmtMeshArp* table = RmtMeshArp::Instance();
    if (table == nullptr) return nullptr;
    return table->GetMode() == RmtMeshArp::kModeMesh ? "MESH" : "STAR";
}

// An update for another group is dropped silently before decoding; only a message for this group
// that fails to decode leaves a trace.
void TdmaRemote::ProcessArpUpdateMsg(const uint8_t* data, uint32_t length) {
    uint32_t group = 0;
    if (!GroupOf(data, length, &group) || group != m_superframe_id) return;
    ArpUpdateMsg msg(data, length);
    if (!msg.IsDecoded()) {
        TracePrintf(
            "RemoteOOBLayer::ProcessArpUpdateMsg: Error Decoding the ARP Update Message!\n");
        return;
    }
    RmtMeshArp* table = MeshArp();
    const Dlist<SatArpEntry>& entries = msg.GetEntries();
    for (auto* node = entries.First(); node; node = entries.Next(node)) {
        const SatArpEntry& entry = node->m_value;
        const IpAddr address(entry.m_ipAddress);
        // The remote's own address on that VLAN is skipped for removals and updates alike, so the
        // table never maps it to an HDLC address. Without m_vlan this filter is off.
        if (m_vlan && m_vlan->GetAddress(entry.m_vlan) == address) continue;
        if (entry.m_remove != 0)
            table->Remove(entry.m_hdlcAddress, entry.m_vlan, address);
        else
            table->Update(entry.m_hdlcAddress, entry.m_vlan, address);
    }
}

void TdmaRemote::ProcessMeshTxmodeUpdateMsg(const uint8_t* data, uint32_t length) {
    uint32_t group = 0;
    if (!GroupOf(data, length, &group) || group != m_superframe_id) return;
    MeshTxmodeUpdateMsg msg(data, length);
    if (!msg.IsDecoded()) {
        TracePrintf(
            "RemoteOOBLayer::ProcessMeshTxmodeUpdateMsg: Error Decoding the Mesh Tx Mode "
            "Message!\n");
        return;
    }
    RmtMeshArp* table = MeshArp();
    // Zero means no HDLC address is assigned; going on would let a word whose address bits are
    // zero match.
    if (m_hdlc == 0) return;
    const Dlist<uint16_t>& words = msg.GetEntries();
    const Dlist<uint16_t>::Node* mine = words.First();
    // The mask strips the mode flag before comparing, and the first word with this remote's
    // address decides; later duplicates are ignored.
    while (mine && (mine->m_value & MeshTxmodeUpdateMsg::kHdlcMask) != m_hdlc)
        mine = words.Next(mine);
    if (mine == nullptr) return;
    // A set flag means star, a clear one mesh.
    const uint8_t mode = (mine->m_value & MeshTxmodeUpdateMsg::kModeFlag) ? RmtMeshArp::kModeStar
                                                                          : RmtMeshArp::kModeMesh;
    table->SetMode(mode);
    const uint32_t state = GetTxState();
    // The mode is stored in any case; the hello goes out only on an order to star, with mesh
    // receive on and the transmitter acquired or in mesh.
    if (m_stackMgr && m_meshReceive && mode == RmtMeshArp::kModeStar &&
        (state == kTxAcquired || state == kTxMesh))
        m_stackMgr->SendSbcHello(3);
}

void TdmaRemote::ProcessMeshrpUpdateMsg(const uint8_t* data, uint32_t length) {
    uint32_t group = 0;
    if (!GroupOf(data, length, &group) || group != m_superframe_id) return;
    MeshrpUpdateMsg msg(data, length);
    if (!msg.IsDecoded()) {
        TracePrintf(
            "RemoteOOBLayer::ProcessMeshrpUpdateMsg: Error Decoding the Mesh Routing Message!\n");
        return;
    }
    if (m_core == nullptr || m_vlan == nullptr || m_interface == nullptr) {
        TracePrintf("m_core = 0x%x\t m_vlan = 0x%x\t m_interface = 0x%x\n", PointerWord(m_core),
                    PointerWord(m_vlan), PointerWord(m_interface));
        return;
    }
    // Routes live for three update timeouts: a timeout of 60 gives 180.
    const int32_t lifetime = static_cast<int32_t>(m_mesh_update_timeout * 3);
    const Dlist<MeshRouteEntry>& entries = msg.GetEntries();
    for (auto* node = entries.First(); node; node = entries.Next(node)) {
        const MeshRouteEntry& entry = node->m_value;
        const IpAddr gateway(entry.m_nextHop);
        // A next hop that is the remote's own address would make it route to itself.
        if (m_vlan->GetAddress(entry.m_vlan) == gateway) continue;
        const IpAddr network(entry.m_network);
        const IpAddr netmask(entry.m_netmask);
        Router::Route* route =
            m_core->FindRoute(entry.m_vlan, network, netmask, gateway, m_interface);
        // A static route with the same network, mask, gateway and interface wins: the update
        // neither overwrites nor withdraws it.
        if (route && !route->IsDynamic()) continue;
        // The source can be null, so it is tested before strcmp. The continue applies whether or
        // not something was deleted, which keeps an unreachable network from being added below.
        if (entry.m_metric >= kUnreachableMetric) {
            const char* source = route ? route->GetSource() : nullptr;
            if (route && source && std::strcmp(source, kMeshSource) == 0)
                m_core->DeleteRouteObj(entry.m_vlan, *route);
            continue;
        }
        m_core->AddRoute(entry.m_vlan, network, netmask, gateway, m_interface, entry.m_metric,
                         lifetime, kMeshSource);
    }
}

}  // namespace OOB
}  // namespace Morvane
