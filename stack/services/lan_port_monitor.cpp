#include "stack/services/lan_port_monitor.h"

#include <algorithm>
#include <cstdio>

#include "foundation/core/nmdid.h"
#include "foundation/core/trace.h"
#include "foundation/options/group.h"
#include "foundation/options/options.h"
#include "messages/hub_control/hub_control_messages.h"
#include "mgmt/console_command.h"
#include "net/phy/ethernet_link.h"
#include "stack/manager/talvor_stack_mgr.h"

namespace Morvane {

namespace {

constexpr char kTimerName[] = "lan_port_monitor";
constexpr char kGroupFormat[] = "LAN_PORT_MONITOR_%d";
constexpr char kIntervalGroup[] = "LAN_PORT_MONITOR";
constexpr char kStatusPath[] = "lan_port_monitor/status";
constexpr char kStatusHelp[] = "Dump lan_port_monitor_status";
constexpr char kStateChanged[] = "LAN Port State Changed\n";
constexpr uint32_t kPortBits = 32;  // a VLAN's mask names ports 0 to 31

}  // namespace

LanPortMonitor::LanPortMonitor() : Timer::Periodic(kTimerName) {}

LanPortMonitor::~LanPortMonitor() {
    // The console must not call into a monitor that is gone.
    ConsoleRemoveCommands(this);
    ClearVlans();
    m_fill_callback.Release();
    m_send_callback.Release();
    m_state_callback.Release();
}

void LanPortMonitor::Reload(const Options& options) {
    m_monitoring = false;
    // A VLAN that is no longer watched, or watched with other ports, must
    // not keep the routes a down state took away.
    if (m_stack_mgr) {
        for (VLanState* vlan : m_vlans) m_stack_mgr->UpdateVlanRoutes(vlan->m_vid, true);
    }
    ClearVlans();

    for (int n = 0; n < kGroupCount; ++n) {
        char name[32];
        snprintf(name, sizeof(name), kGroupFormat, n);
        Group* group = options.FindGroup(name);
        uint32_t vid = 0;
        GroupGetUInt(group, "vid", &vid, 0);
        vid &= 0xFFFFu;
        if (vid == 0) continue;
        uint32_t mask = kDefaultPortMask;
        GroupGetUInt(group, "port_mask", &mask, kDefaultPortMask);
        if (mask == 0) continue;
        AddVlan(static_cast<uint16_t>(vid), mask);
        m_monitoring = true;
    }

    Deactivate();
    SetManager(m_stack_mgr);

    uint32_t interval = kDefaultInterval;
    GroupGetUInt(options.FindGroup(kIntervalGroup), "status_update_interval", &interval,
                 kDefaultInterval);
    m_interval = interval;
    m_countdown = m_interval;
    m_apply_pending = true;

    if (m_monitoring || m_forced) Start(kPeriodMs);
}

void LanPortMonitor::OnTimeout(uint32_t) {
    if (!m_monitoring) {
        if (--m_countdown <= 0) SendReport();
        return;
    }
    if (m_stack_mgr == nullptr) return;

    UpdateStates(ReadPortMask());
    if (m_changed || --m_countdown <= 0) SendReport();
    if (m_changed || m_apply_pending) {
        TraceLevelPrintf(0, kStateChanged);
        ApplyStates();
        m_apply_pending = false;
    }
}

uint32_t LanPortMonitor::ReadPortMask() const {
    Ethernet::Link* link = m_stack_mgr->GetEthernetLink();
    if (link == nullptr) return 0;
    const int count = link->GetPhyCount();
    uint32_t mask = 0;
    for (int n = 0; n < count && static_cast<uint32_t>(n) < kPortBits; ++n) {
        if (link->IsLinkUp(n)) mask |= 1u << n;
    }
    return mask;
}

void LanPortMonitor::UpdateStates(uint32_t port_mask) {
    m_changed = false;
    for (VLanState* vlan : m_vlans) {
        const bool up = (port_mask & vlan->m_port_mask) != 0;
        if (up != vlan->m_up) m_changed = true;
        vlan->m_up = up;
    }
}

void LanPortMonitor::ApplyStates() {
    for (VLanState* vlan : m_vlans) {
        if (m_stack_mgr) m_stack_mgr->UpdateVlanRoutes(vlan->m_vid, vlan->m_up);
        m_state_callback.invoke(vlan->m_vid, vlan->m_up);
    }
}

void LanPortMonitor::FillEntries(RmtLanStatusMsg* message) const {
    const uint16_t present = std::min(message->m_count, RmtLanStatus::kMaxEntries);
    for (uint16_t i = 0; i < present; ++i) {
        RmtLanStatus::Entry& entry = message->m_entries[i];
        if (const VLanState* vlan = FindVlan(entry.m_vlanId)) {
            entry.m_portState = vlan->m_up ? RmtLanStatus::kPortUp : RmtLanStatus::kPortDown;
        }
    }
    for (const VLanState* vlan : m_vlans) {
        if (message->m_count >= RmtLanStatus::kMaxEntries) break;
        bool listed = false;
        for (uint16_t i = 0; i < present && !listed; ++i) {
            listed = message->m_entries[i].m_vlanId == vlan->m_vid;
        }
        if (listed) continue;
        RmtLanStatus::Entry& entry = message->m_entries[message->m_count++];
        entry.m_vlanId = vlan->m_vid;
        entry.m_portState = vlan->m_up ? RmtLanStatus::kPortUp : RmtLanStatus::kPortDown;
    }
}

void LanPortMonitor::SendReport() {
    RmtLanStatusMsg message(GetLocalDid());
    FillEntries(&message);
    m_fill_callback.invoke(&message);
    m_send_callback.invoke(&message);
    ++m_reports_sent;
    m_countdown = m_interval;
}

void LanPortMonitor::SendReportNow(bool* sent) {
    if (sent) *sent = true;
    SendReport();
}

void LanPortMonitor::SetForced(bool forced) {
    m_forced = forced;
    if (forced) {
        if (!IsActive()) Start(kPeriodMs);
    } else if (!m_monitoring) {
        Deactivate();
    }
}

VLanState* LanPortMonitor::FindVlan(uint16_t vid) const {
    for (VLanState* vlan : m_vlans) {
        if (vlan->m_vid == vid) return vlan;
    }
    return nullptr;
}

void LanPortMonitor::AddVlan(uint16_t vid, uint32_t port_mask) {
    if (VLanState* vlan = FindVlan(vid)) {
        vlan->m_port_mask = port_mask;
        return;
    }
    m_vlans.push_back(new VLanState(vid, port_mask, this));
}

void LanPortMonitor::RemoveVlan(uint16_t vid) {
    auto it = std::find_if(m_vlans.begin(), m_vlans.end(),
                           [vid](const VLanState* vlan) { return vlan->m_vid == vid; });
    if (it == m_vlans.end()) return;
    delete *it;
    m_vlans.erase(it);
}

void LanPortMonitor::ClearVlans() {
    for (VLanState* vlan : m_vlans) delete vlan;
    m_vlans.clear();
}

bool LanPortMonitor::RegisterConsole() {
    return ConsoleRegisterCommand(0, &LanPortMonitor::StatusCommand, this, kStatusPath, kStatusHelp,
                                  false);
}

int LanPortMonitor::StatusCommand(void* context, Writable* session, int argc, const char* const[]) {
    if (context == nullptr || session == nullptr || argc < 0) return 0;
    static_cast<const LanPortMonitor*>(context)->PrintStatus(session);
    return 0;
}

void LanPortMonitor::PrintStatus(Writable* out) const {
    out->Printf("%8s\t%8s\n", "VLAN_ID", "STATUS");
    out->Printf("%8s\t%8s\n", "-------", "-------");
    for (const VLanState* vlan : m_vlans) {
        out->Printf("%8u\t%5s\n", static_cast<unsigned>(vlan->m_vid), vlan->m_up ? "UP" : "DOWN");
    }
}

}  // namespace Morvane
