#include "net/vrrp/vrrp_layer.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "foundation/core/mssg_buf.h"
#include "foundation/core/number_helpers.h"
#include "foundation/core/string.h"
#include "foundation/core/trace.h"
#include "foundation/net/checksum.h"
#include "foundation/options/group.h"
#include "foundation/options/options.h"
#include "messages/hub_control/hub_control_messages.h"
#include "messages/xdr/xdr_helpers.h"
#include "net/config/vlan_interface.h"
#include "net/config/vlan_list.h"
#include "net/ipv4/ipv4_header.h"
#include "net/lan/mac_layer.h"

namespace Morvane::VRRP {

namespace {

const ParamDef kStatDefs[Layer::kStatCount] = {
    {"adver_mcast_addr_mismatch", Value(uint32_t{0})},
    {"adver_ttl_mismatch", Value(uint32_t{0})},
    {"vrrp_checksum_failed", Value(uint32_t{0})},
    {"vrrp_version_mismatch", Value(uint32_t{0})},
    {"vrrp_type_mismatch", Value(uint32_t{0})},
    {"vrrp_router_id_mismatch", Value(uint32_t{0})},
    {"vrrp_adver_vid_mismatch", Value(uint32_t{0})},
    {"vrrp_adver_state_nok", Value(uint32_t{0})},
    {"vrrp_addr_cnt_nok", Value(uint32_t{0})},
    {"vrrp_addr_mismatch", Value(uint32_t{0})},
    {"vrrp_status_sent_to_nms", Value(uint32_t{0})},
};

const char kOwner[] = "VRRP layer";
constexpr uint32_t kHeadroom = 128;
constexpr uint32_t kPrefix = 4;  // VLAN word and EtherType
constexpr uint32_t kIpHeader = 20;
constexpr uint16_t kVlanIdMask = 0x0FFF;
constexpr uint16_t kEtherTypeIpv4 = 0x0800;
constexpr uint16_t kEtherTypeArp = 0x0806;
constexpr uint8_t kProtocolVrrp = 112;
constexpr uint8_t kTtl = 255;
constexpr uint16_t kDontFragment = 0x4000;
constexpr IpAddr kVrrpGroup(0xE0000012u);  // 224.0.0.18
constexpr uint32_t kVersion2 = 2;
constexpr uint8_t kTypeAdvertisement = 1;
// The VRRP part: the fixed fields and one address; version 2 adds the
// authentication data.
constexpr uint32_t kVrrpV3Length = 12;
constexpr uint32_t kVrrpV2Length = 20;
constexpr uint32_t kMaxRouterPriorityEntries = 7;
constexpr uint32_t kMaxLanStatusEntries = 8;

// ARP in the stack form: VLAN word, EtherType, then an Ethernet/IPv4 body.
constexpr uint32_t kArpBodyLength = 28;
constexpr uint32_t kArpOperation = 6;
constexpr uint32_t kArpSenderMac = 8;
constexpr uint32_t kArpSenderIp = 14;
constexpr uint32_t kArpTargetMac = 18;
constexpr uint32_t kArpTargetIp = 24;
constexpr uint16_t kArpRequest = 1;
constexpr uint16_t kArpReply = 2;

const uint8_t kBroadcastMac[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

uint16_t VlanOf(const MssgBuf* buffer) { return LoadBe16(buffer->Data()) & kVlanIdMask; }

}  // namespace

Layer::Layer(VLAN::Interface* vlans, Config::VLANList* vlan_list)
    : Protocol(kOwner),
      Timer::Periodic(kOwner),
      m_stats(kStatCount, m_stat_values, kStatDefs),
      m_vlan_list(vlan_list),
      m_vlans(vlans),
      m_sentinel(0, 1) {
    m_stats.Reset();
}

Layer::~Layer() {
    Deactivate();
    DeleteGroups();
    if (m_arp != nullptr && m_arp_registration &&
        m_arp->GetVrrpRequestHook().Get() == m_arp_registration.Get())
        m_arp->SetVrrpRequestHook(nullptr);
    if (m_mac != nullptr && m_mac_registration &&
        m_mac->GetVirtualMacCallback().Get() == m_mac_registration.Get())
        m_mac->SetVirtualMacCallback(nullptr);
}

// ---- groups and times

Group* Layer::FindById(uint32_t router_id) const {
    for (Group* group = FirstGroup(); group != nullptr; group = Next(group)) {
        if (group->m_router_id == router_id) return group;
    }
    return nullptr;
}

Group* Layer::FindByVlan(uint16_t vid) const {
    for (Group* group = FirstGroup(); group != nullptr; group = Next(group)) {
        if (group->m_vlan_id == vid) return group;
    }
    return nullptr;
}

void Layer::DeleteGroups() {
    while (Group* group = FirstGroup()) {
        group->m_prev->m_next = group->m_next;
        group->m_next->m_prev = group->m_prev;
        delete group;
    }
}

IpAddr Layer::OwnAddress(uint16_t vid) const {
    return m_vlans != nullptr ? m_vlans->GetAddress(vid) : IpAddr();
}

uint32_t Layer::Interval(const Group* group) {
    return group->m_learned_interval != 0 ? group->m_learned_interval
                                          : m_settings.GetAdverInterval(group->m_router_id);
}

uint32_t Layer::Skew(const Group* group) {
    return ((256u - group->RunningPriority()) * Interval(group)) >> 8;
}

uint32_t Layer::MasterDownInterval(const Group* group) {
    return 3u * Interval(group) + Skew(group);
}

void Layer::RestartMasterDown(Group* group) {
    group->m_master_down_countdown = ToTicks(MasterDownInterval(group));
}

void Layer::ClearDecrements() {
    for (Group* group = FirstGroup(); group != nullptr; group = Next(group)) group->m_decrement = 0;
}

void Layer::ApplyOwnerRule(Group* group) {
    const uint32_t configured = m_settings.GetPriority(group->m_router_id);
    group->m_owner = OwnAddress(group->m_vlan_id) == m_settings.GetAddress(group->m_router_id);
    if (group->m_owner && configured != 255) {
        TraceLevelPrintf(0,
                         "VRRP_ID: %d Configured priority: %d Setting priority to 255 because "
                         "address owner\n",
                         group->m_router_id, static_cast<int>(configured));
        group->SetConfiguredPriority(255);
    } else if (!group->m_owner && configured == 255) {
        TraceLevelPrintf(0,
                         "VRRP_ID: %d Configured priority: %d is invalid because remote is not "
                         "address owner. Setting it to %d\n",
                         group->m_router_id, 255, 100);
        group->SetConfiguredPriority(100);
    } else {
        group->SetConfiguredPriority(configured);
    }
}

// ---- life

bool Layer::Init(ARP::Layer* arp, MAC::Layer* mac, Protocol* third) {
    m_arp = arp;
    m_mac = mac;
    m_third = third;
    return true;
}

bool Layer::Reload(Options* options) {
    // A Master about to go resigns below unless its VLAN gets a group again;
    // its advertisement needs the settings of before the parse.
    std::vector<Advert> leaving;
    for (Group* group = FirstGroup(); group != nullptr; group = Next(group)) {
        if (!group->m_owner)
            m_address_remove_hook.invoke(group->m_vlan_id,
                                         m_settings.GetAddress(group->m_router_id));
        if (group->m_state == Group::kMaster) leaving.push_back(AdvertOf(group, 0));
    }
    DeleteGroups();
    Deactivate();

    bool result = true;
    bool made = false;
    if (options == nullptr) {
        result = false;
    } else if (m_arp == nullptr || m_mac == nullptr || m_third == nullptr) {
        TraceLevelPrintf(0, "VRRP Reload Failed: interface not initialized\n");
        result = false;
    } else if (m_vlan_list == nullptr || m_vlan_list->GetCount() == 0) {
        TraceLevelPrintf(0, "VRRP Reload Failed: vlan list empty\n");
        result = false;
    } else {
        m_settings.Parse("VRRP", options);

        m_msg_timeout = kDefaultMsgTimeout;
        if (::Group* tracking = options->FindGroup("ROUTE_TRACKING")) {
            GroupGetUInt(tracking, "msg_timeout", &m_msg_timeout, kDefaultMsgTimeout);
            tracking->m_used = 1;
        }
        m_msg_ticks = 0;

        for (uint32_t i = 0; i < m_vlan_list->GetCount(); ++i) {
            const uint16_t vid = m_vlan_list->GetVlanId(i);
            uint8_t router_id = 0;
            const Morvane::string name = Morvane::string::Format("VRRP_%d", vid);
            if (::Group* settings = options->FindGroup(name.c_str())) {
                GroupGetUInt8(settings, "vrrp_id", &router_id, 0);
                settings->m_used = 1;
            }
            if (!m_settings.IsEnabled(router_id)) continue;
            auto* group = new Group(router_id, vid);
            group->m_prev = m_sentinel.m_prev;
            group->m_next = &m_sentinel;
            m_sentinel.m_prev->m_next = group;
            m_sentinel.m_prev = group;
            ApplyOwnerRule(group);
            made = true;
        }
    }

    for (const Advert& advert : leaving) {
        if (FindByVlan(advert.m_vlan_id) != nullptr) continue;
        SendAdvert(advert);
        m_virtual_mac_hook.invoke(advert.m_virtual_mac, false);
    }
    if (!result) return false;

    if (!made) {
        m_groups_hook.invoke(false);
        return true;
    }
    if (!m_console_registered && m_registrar != nullptr &&
        m_registrar(this, "vrrp", &Layer::Command, "VRRP statistics", kAccess, false))
        m_console_registered = 1;
    m_arp_registration = MakeCallback(this, &Layer::OnArpRequest);
    m_arp->SetVrrpRequestHook(m_arp_registration);
    m_mac_registration = MakeCallback(this, &Layer::GetVirtualMac);
    m_mac->SetVirtualMacCallback(m_mac_registration);
    SetSatInterface(m_sat_interface != 0);
    m_groups_hook.invoke(true);
    return true;
}

void Layer::SetSatInterface(bool up) {
    m_sat_interface = up ? 1 : 0;
    for (Group* group = FirstGroup(); group != nullptr; group = Next(group)) {
        if (up)
            StartGroup(group);
        else
            GotoInitialize(group);
    }
    Deactivate();
    if (up && FirstGroup() != nullptr) Start(kTickMs);
    if (!up) m_msg_ticks = 0;
}

// ---- transitions

void Layer::StartGroup(Group* group) {
    if (!m_sat_interface || !group->m_lan_up) return;
    if (group->m_owner)
        GotoMaster(group);
    else
        GotoBackup(group);
    group->m_stats.IncUInt(Group::kStartupEvents);
}

void Layer::GotoMaster(Group* group) {
    group->m_master_down_countdown = 0;
    group->m_state = Group::kMaster;
    TraceLevelPrintf(0, "VRRP %d State change to Master\n", group->m_router_id);
    SendAdvertisement(group, group->RunningPriority());
    SendGratuitousArp(group);
    group->SetAdverCountdown(ToTicks(m_settings.GetAdverInterval(group->m_router_id)));
    group->m_stats.IncUInt(Group::kGotoMaster);
    m_virtual_mac_hook.invoke(group->m_virtual_mac, true);
    bool flag = true;
    m_lan_port_hook.invoke(&flag);
    if (group->m_owner || m_settings.IsAcceptEnabled(group->m_router_id))
        m_address_add_hook.invoke(group->m_vlan_id, m_settings.GetAddress(group->m_router_id));
}

void Layer::GotoBackup(Group* group) {
    if (group->m_state == Group::kMaster) SendAdvertisement(group, 0);
    group->SetAdverCountdown(0);
    RestartMasterDown(group);
    group->m_state = Group::kBackup;
    TraceLevelPrintf(0, "VRRP %d State change to Backup\n", group->m_router_id);
    group->m_stats.IncUInt(Group::kGotoBackup);
    m_virtual_mac_hook.invoke(group->m_virtual_mac, false);
    bool flag = true;
    m_lan_port_hook.invoke(&flag);
    m_address_remove_hook.invoke(group->m_vlan_id, m_settings.GetAddress(group->m_router_id));
}

void Layer::GotoInitialize(Group* group) {
    if (group->m_state == Group::kMaster) SendAdvertisement(group, 0);
    group->SetAdverCountdown(0);
    group->m_master_down_countdown = 0;
    group->m_learned_interval = 0;
    group->m_state = Group::kInitialize;
    TraceLevelPrintf(0, "VRRP %d State change to Initialize\n", group->m_router_id);
    group->m_stats.IncUInt(Group::kGotoInit);
    m_virtual_mac_hook.invoke(group->m_virtual_mac, false);
    bool flag = true;
    m_lan_port_hook.invoke(&flag);
    m_address_remove_hook.invoke(group->m_vlan_id, m_settings.GetAddress(group->m_router_id));
}

void Layer::OnLanStatus(uint16_t vid, bool up) {
    Group* group = FindByVlan(vid);
    if (group == nullptr) return;
    TraceLevelPrintf(0, "OnLanStatus vid = %d status = %d\n", vid, up ? 1 : 0);
    if ((group->m_lan_up != 0) == up) return;
    group->m_lan_up = up ? 1 : 0;
    if (up)
        StartGroup(group);
    else
        GotoInitialize(group);
}

void Layer::OnRouterPriority(const RouterPriorityMsg* msg) {
    ClearDecrements();
    m_msg_ticks = 0;
    if (msg == nullptr) return;
    const uint32_t count =
        msg->m_count < kMaxRouterPriorityEntries ? msg->m_count : kMaxRouterPriorityEntries;
    for (uint32_t i = 0; i < count; ++i) {
        const RouterPriority::Entry& entry = msg->m_entries[i];
        if (entry.m_vlan == 0) continue;
        Group* group = FindByVlan(entry.m_vlan);
        if (group == nullptr) continue;
        group->m_decrement = entry.m_priority;
        if (group->RunningPriority() == 0)
            GotoInitialize(group);
        else if (group->m_state == Group::kInitialize)
            StartGroup(group);
    }
}

void Layer::OnTimeout(uint32_t /*now*/) {
    for (Group* group = FirstGroup(); group != nullptr; group = Next(group)) {
        if (group->m_state != Group::kMaster && group->m_state != Group::kBackup) continue;
        if (group->m_adver_countdown != 0) {
            group->m_adver_countdown--;
            if (group->m_adver_countdown == 0) {
                group->m_stats.IncUInt(Group::kAdverTimeouts);
                SendAdvertisement(group, group->RunningPriority());
                group->SetAdverCountdown(ToTicks(m_settings.GetAdverInterval(group->m_router_id)));
            }
        }
        if (group->m_master_down_countdown != 0) {
            group->m_master_down_countdown--;
            if (group->m_master_down_countdown == 0) {
                group->m_stats.IncUInt(Group::kMasterDownTimeouts);
                GotoMaster(group);
            }
        }
    }
    // Held at its ceiling: a count that wrapped would bring the decrements back.
    if (m_msg_ticks != UINT32_MAX) ++m_msg_ticks;
    if (m_msg_ticks >= m_msg_timeout) ClearDecrements();
}

// ---- received advertisements

bool Layer::PushDown(MssgBuf* buffer) {
    if (buffer == nullptr) return false;
    // The router layer hands on only whole datagrams; this layer is not
    // reached by anything else, but reads nothing it has not bounded.
    if (buffer->m_length < kPrefix + kIpHeader) {
        m_stats.IncUInt(kChecksumFailed);
        return false;
    }
    uint8_t* ip = buffer->Data() + kPrefix;
    const uint32_t header = (ip[0] & 0x0Fu) * 4u;
    const uint32_t total = LoadBe16(ip + 2);
    if (header < kIpHeader || total < header || total > buffer->m_length - kPrefix) {
        m_stats.IncUInt(kChecksumFailed);
        return false;
    }

    if (IpAddr(LoadBe32(ip + 16)) != kVrrpGroup) {
        m_stats.IncUInt(kMcastAddrMismatch);
        return false;
    }
    if (ip[8] != kTtl) {
        m_stats.IncUInt(kTtlMismatch);
        return false;
    }
    const uint32_t length = total - header;
    if (length < kVrrpV3Length) {
        m_stats.IncUInt(kChecksumFailed);
        return false;
    }
    const uint8_t* vrrp = ip + header;
    Group* group = FindById(vrrp[1]);
    if (group == nullptr) {
        m_stats.IncUInt(kRouterIdMismatch);
        return false;
    }
    if (VlanOf(buffer) != group->m_vlan_id) {
        m_stats.IncUInt(kVidMismatch);
        return false;
    }
    if (!m_settings.IsEnabled(group->m_router_id) || group->m_state == Group::kInitialize) {
        m_stats.IncUInt(kStateNok);
        return false;
    }
    const uint32_t version = m_settings.GetVersion(group->m_router_id);
    if ((vrrp[0] >> 4) != version) {
        m_stats.IncUInt(kVersionMismatch);
        return false;
    }
    const bool checksum_ok = version == kVersion2
                                 ? length >= kVrrpV2Length && VrrpV2VerifyChecksum(ip)
                                 : VrrpV3VerifyChecksum(ip);
    if (!checksum_ok) {
        m_stats.IncUInt(kChecksumFailed);
        return false;
    }
    if ((vrrp[0] & 0x0F) != kTypeAdvertisement) {
        m_stats.IncUInt(kTypeMismatch);
        return false;
    }
    if (vrrp[3] != 1) {
        m_stats.IncUInt(kAddrCountNok);
        return false;
    }
    if (IpAddr(LoadBe32(vrrp + 8)) != m_settings.GetAddress(group->m_router_id)) {
        m_stats.IncUInt(kAddrMismatch);
        return false;
    }
    if (version == kVersion2 &&
        vrrp[5] * 1000u != m_settings.GetAdverInterval(group->m_router_id)) {
        group->m_stats.IncUInt(Group::kIntervalMismatch);
        return false;
    }
    HandleAdvertisement(group, ip, vrrp, version);
    return false;
}

void Layer::LearnInterval(Group* group, const uint8_t* vrrp, uint32_t version) {
    group->m_learned_interval =
        version == kVersion2 ? vrrp[5] * 1000u : (LoadBe16(vrrp + 4) & 0x0FFFu) * 10u;
}

void Layer::HandleAdvertisement(Group* group, const uint8_t* ip, const uint8_t* vrrp,
                                uint32_t version) {
    const uint32_t priority = vrrp[2];
    const uint32_t running = group->RunningPriority();
    if (priority == 0) {
        group->m_stats.IncUInt(Group::kPriorityZero);
        if (group->m_state == Group::kBackup) {
            const uint32_t ticks = ToTicks(Skew(group));
            group->m_master_down_countdown = ticks != 0 ? ticks : 1;
        } else if (group->m_state == Group::kMaster) {
            SendAdvertisement(group, running);
            group->SetAdverCountdown(ToTicks(m_settings.GetAdverInterval(group->m_router_id)));
        }
    } else if (priority > running) {
        group->m_stats.IncUInt(Group::kPriorityHigh);
        LearnInterval(group, vrrp, version);
        if (group->m_state == Group::kMaster)
            GotoBackup(group);
        else
            RestartMasterDown(group);
    } else if (priority == running) {
        group->m_stats.IncUInt(Group::kPriorityEqual);
        LearnInterval(group, vrrp, version);
        const uint32_t sender = LoadBe32(ip + 12);
        const uint32_t own = OwnAddress(group->m_vlan_id).ToU32();
        if (group->m_state == Group::kMaster) {
            if (sender > own) GotoBackup(group);
        } else if (sender < own) {
            GotoMaster(group);
        } else {
            RestartMasterDown(group);
        }
    } else {
        group->m_stats.IncUInt(Group::kPriorityLow);
        if (group->m_state == Group::kBackup && !m_settings.IsPreemptEnabled(group->m_router_id) &&
            !group->m_owner) {
            LearnInterval(group, vrrp, version);
            RestartMasterDown(group);
        }
    }
}

// ---- what the layer sends

Layer::Advert Layer::AdvertOf(const Group* group, uint32_t priority) {
    Advert advert{};
    advert.m_vlan_id = group->m_vlan_id;
    advert.m_router_id = group->m_router_id;
    advert.m_priority = static_cast<uint8_t>(priority);
    advert.m_version = m_settings.GetVersion(group->m_router_id);
    advert.m_interval = m_settings.GetAdverInterval(group->m_router_id);
    advert.m_address = m_settings.GetAddress(group->m_router_id);
    advert.m_source = OwnAddress(group->m_vlan_id);
    std::memcpy(advert.m_virtual_mac, group->m_virtual_mac, sizeof(advert.m_virtual_mac));
    return advert;
}

bool Layer::SendAdvertisement(Group* group, uint32_t priority) {
    if (group->m_state != Group::kMaster && group->m_state != Group::kBackup) return false;
    if (!SendAdvert(AdvertOf(group, priority))) return false;
    group->m_stats.IncUInt(Group::kSentAdvertisements);
    return true;
}

bool Layer::SendAdvert(const Advert& advert) {
    const bool v2 = advert.m_version == kVersion2;
    const uint32_t total = kIpHeader + (v2 ? kVrrpV2Length : kVrrpV3Length);
    MssgBuf* buffer = MssgBuf::Allocate(kOwner, kHeadroom);
    if (buffer != nullptr && !buffer->Append(kPrefix + total)) {
        MssgBuf::Release(buffer, kOwner);
        buffer = nullptr;
    }
    if (buffer == nullptr) {
        TraceLevelPrintf(0, "VRRP : ID=%u Send Advertisement Failed\n", advert.m_router_id);
        return false;
    }
    uint8_t* data = buffer->Data();
    std::memset(data, 0, kPrefix + total);
    StoreBe16(data, advert.m_vlan_id & kVlanIdMask);
    StoreBe16(data + 2, kEtherTypeIpv4);
    uint8_t* ip = data + kPrefix;
    ip[0] = 0x45;
    StoreBe16(ip + 2, static_cast<uint16_t>(total));
    StoreBe16(ip + 4, IpNextIdentification());
    StoreBe16(ip + 6, kDontFragment);
    ip[8] = kTtl;
    ip[9] = kProtocolVrrp;
    StoreBe32(ip + 12, advert.m_source.ToU32());
    StoreBe32(ip + 16, kVrrpGroup.ToU32());
    uint8_t* vrrp = ip + kIpHeader;
    vrrp[0] = static_cast<uint8_t>(advert.m_version << 4 | kTypeAdvertisement);
    vrrp[1] = advert.m_router_id;
    vrrp[2] = advert.m_priority;
    vrrp[3] = 1;
    const uint32_t interval = advert.m_interval & 0xFFFFu;
    if (v2) {
        const uint32_t seconds = interval / 1000u;
        vrrp[5] = static_cast<uint8_t>(seconds != 0 ? seconds : 1);
    } else {
        const uint32_t centiseconds = interval / 10u;
        StoreBe16(vrrp + 4, static_cast<uint16_t>((centiseconds != 0 ? centiseconds : 1) & 0x0FFF));
    }
    StoreBe32(vrrp + 8, advert.m_address.ToU32());
    if (v2)
        VrrpV2SetChecksum(ip);
    else
        VrrpV3SetChecksum(ip);
    Ipv4SetHeaderChecksum(ip);
    buffer->m_next_hop = kVrrpGroup;

    m_resigning = &advert;
    const bool taken = m_lower != nullptr && m_lower->PushDown(buffer);
    m_resigning = nullptr;
    if (taken) return true;
    MssgBuf::Release(buffer, kOwner);
    TraceLevelPrintf(0, "VRRP : ID=%u Send Advertisement Failed\n", advert.m_router_id);
    return false;
}

void Layer::SendGratuitousArp(Group* group) {
    if (group->m_state != Group::kMaster && group->m_state != Group::kBackup) return;
    Protocol* below = m_arp != nullptr ? m_arp->GetLower() : nullptr;
    if (below == nullptr) return;
    MssgBuf* buffer = MssgBuf::Allocate(kOwner, kHeadroom);
    if (buffer == nullptr) return;
    if (!buffer->Append(kPrefix + kArpBodyLength)) {
        MssgBuf::Release(buffer, kOwner);
        return;
    }
    const IpAddr address = m_settings.GetAddress(group->m_router_id);
    uint8_t* data = buffer->Data();
    StoreBe16(data, group->m_vlan_id & kVlanIdMask);
    StoreBe16(data + 2, kEtherTypeArp);
    uint8_t* body = data + kPrefix;
    StoreBe16(body, 1);
    StoreBe16(body + 2, kEtherTypeIpv4);
    body[4] = 6;
    body[5] = 4;
    StoreBe16(body + kArpOperation, kArpRequest);
    std::memcpy(body + kArpSenderMac, group->m_virtual_mac, 6);
    StoreBe32(body + kArpSenderIp, address.ToU32());
    std::memcpy(body + kArpTargetMac, kBroadcastMac, 6);
    StoreBe32(body + kArpTargetIp, address.ToU32());
    std::memcpy(buffer->m_next_hop_mac, kBroadcastMac, 6);
    if (!below->PushDown(buffer)) {
        MssgBuf::Release(buffer, kOwner);
        return;
    }
    TraceLevelPrintf(0, "VRRP : ID=%u Send GratuitousARP IP %s\n", group->m_router_id,
                     address.ToString().c_str());
    group->m_stats.IncUInt(Group::kSentGratuitousArps);
}

// ---- the LAN layers' questions

void Layer::OnArpRequest(ARP::Layer::VRRPReponse_t* answer, MssgBuf* buffer) {
    if (answer == nullptr) return;
    answer->m_reply_ready = 0;
    answer->m_pass_on = 1;
    // Only the Ethernet/IPv4 form, whose fields lie at fixed places.
    if (buffer == nullptr || buffer->m_length < kPrefix + kArpBodyLength) return;
    uint8_t* body = buffer->Data() + kPrefix;
    if (body[4] != 6 || body[5] != 4) return;
    Group* group = FindByVlan(VlanOf(buffer));
    if (group == nullptr) return;
    const IpAddr address = m_settings.GetAddress(group->m_router_id);
    if (IpAddr(LoadBe32(body + kArpTargetIp)) != address) return;
    answer->m_pass_on = 0;
    if (group->m_state != Group::kMaster) return;

    uint8_t requester[6];
    std::memcpy(requester, body + kArpSenderMac, sizeof(requester));
    const uint32_t requester_ip = LoadBe32(body + kArpSenderIp);
    std::memcpy(buffer->m_next_hop_mac, requester, sizeof(requester));
    StoreBe16(body + kArpOperation, kArpReply);
    std::memcpy(body + kArpTargetMac, requester, sizeof(requester));
    StoreBe32(body + kArpTargetIp, requester_ip);
    std::memcpy(body + kArpSenderMac, group->m_virtual_mac, 6);
    StoreBe32(body + kArpSenderIp, address.ToU32());
    answer->m_reply_ready = 1;
    group->m_stats.IncUInt(Group::kSentArpResponses);
}

void Layer::GetVirtualMac(uint16_t vid, uint8_t* mac) {
    if (mac == nullptr) return;
    if (Group* group = FindByVlan(vid)) {
        std::memcpy(mac, group->m_virtual_mac, 6);
        return;
    }
    if (m_resigning != nullptr && m_resigning->m_vlan_id == vid) {
        std::memcpy(mac, m_resigning->m_virtual_mac, 6);
        return;
    }
    TracePrintf("VRRP : Send Advertisement MACAddressCallback return failed\n");
}

void Layer::FillLanStatus(RmtLanStatusMsg* msg) {
    if (msg == nullptr) return;
    uint32_t count = msg->m_count < kMaxLanStatusEntries ? msg->m_count : kMaxLanStatusEntries;
    const uint32_t given = count;
    for (uint32_t i = 0; i < given; ++i) {
        RmtLanStatus::Entry& entry = msg->m_entries[i];
        Group* group = FindByVlan(entry.m_vlanId);
        if (group == nullptr) continue;
        entry.m_routerId = group->m_router_id;
        entry.m_routerPriority = static_cast<uint8_t>(
            group->m_state == Group::kInitialize ? 0 : group->RunningPriority());
        entry.m_routerState = group->m_state == Group::kMaster ? 1 : 2;
    }
    for (Group* group = FirstGroup(); group != nullptr && count < kMaxLanStatusEntries;
         group = Next(group)) {
        bool listed = false;
        for (uint32_t i = 0; i < given && !listed; ++i)
            listed = msg->m_entries[i].m_vlanId == group->m_vlan_id;
        if (listed) continue;
        RmtLanStatus::Entry& entry = msg->m_entries[count++];
        entry.m_vlanId = group->m_vlan_id;
        entry.m_routerId = group->m_router_id;
        entry.m_routerPriority = static_cast<uint8_t>(
            group->m_state == Group::kInitialize ? 0 : group->RunningPriority());
        entry.m_routerState = group->m_state == Group::kMaster ? 1 : 2;
    }
    msg->m_count = static_cast<uint16_t>(count);
}

// ---- the console

int Layer::Command(void* context, Writable* out, int argc, const char* const argv[]) {
    auto* layer = static_cast<Layer*>(context);
    if (out == nullptr) return 0;
    static const char kUsage[] = "Usage: <vrrp_id> params|stats|status|enable|disable";
    if (layer == nullptr || argc < 2 || argv == nullptr || argv[1] == nullptr) {
        out->Printf("%s", kUsage);
        return 0;
    }
    const char* word = argv[1];
    if (std::strcmp(word, "status") == 0) {
        out->Printf("%-5s %-5s %-15s %11s %11s\n", "VLAN", "RtrID", "Address", "State",
                    "Running Priority");
        for (Group* group = layer->FirstGroup(); group != nullptr; group = layer->Next(group)) {
            out->Printf("%5u %5u %-15s %11s %11d\n", static_cast<unsigned>(group->m_vlan_id),
                        static_cast<unsigned>(group->m_router_id),
                        layer->m_settings.GetAddress(group->m_router_id).ToString().c_str(),
                        Group::StateName(group->m_state),
                        static_cast<int>(group->RunningPriority()));
        }
        return 0;
    }
    if (std::strcmp(word, "stats") == 0)
        return layer->m_stats.HandleCommand(out, argc - 2, argv + 2);
    if (std::strcmp(word, "enable") == 0) {
        layer->SetSatInterface(true);
        return 0;
    }
    if (std::strcmp(word, "disable") == 0) {
        layer->SetSatInterface(false);
        return 0;
    }
    if (argc < 3) {
        out->Printf("%s", kUsage);
        return 0;
    }
    if (!IsDecimalWord(word) || std::strlen(word) > 3 || std::strtoul(word, nullptr, 10) < 1 ||
        std::strtoul(word, nullptr, 10) > 255) {
        out->Printf("Valid range for vrrp_id is 1 to 255\n");
        return 0;
    }
    Group* group = layer->FindById(static_cast<uint32_t>(std::strtoul(word, nullptr, 10)));
    if (group == nullptr) {
        out->Printf("This VRRP id options configurations does not exist \n");
        return 0;
    }
    layer->GroupCommand(group, out, argc - 2, argv + 2);
    return 0;
}

void Layer::GroupCommand(Group* group, Writable* out, int argc, const char* const argv[]) {
    const char* word = argv[0];
    const uint8_t id = group->m_router_id;
    if (std::strcmp(word, "params") == 0) {
        if (argc == 1 || std::strcmp(argv[1], "show") == 0) PrintParams(group, out);
    } else if (std::strcmp(word, "stats") == 0) {
        group->m_stats.SetUInt(Group::kMasterDownTimerTicks, group->m_master_down_countdown * 100u);
        out->Printf("vrrp_state = %s\n", Group::StateName(group->m_state));
        group->m_stats.HandleCommand(out, argc - 1, argv + 1);
    } else if (std::strcmp(word, "status") == 0) {
        out->Printf("vrrp_state               = %s\n", Group::StateName(group->m_state));
        out->Printf("sat_interface            = %s\n", m_sat_interface ? "UP" : "DOWN");
        out->Printf("vlan_interface           = %s\n", group->m_lan_up ? "UP" : "DOWN");
        out->Printf("vrrp_running_priority    = %d\n", static_cast<int>(group->RunningPriority()));
    } else if (std::strcmp(word, "enable") == 0) {
        if (group->m_params.GetInt(Group::kEnabled) == 0) {
            group->m_params.SetInt(Group::kEnabled, 1);
            m_settings.SetEnabled(id, true);
            StartGroup(group);
        }
    } else if (std::strcmp(word, "disable") == 0) {
        group->m_params.SetInt(Group::kEnabled, 0);
        m_settings.SetEnabled(id, false);
        GotoInitialize(group);
    } else if (std::strcmp(word, "priority_decrement") == 0) {
        if (argc > 1 && argv[1] != nullptr)
            group->m_decrement = static_cast<uint32_t>(std::strtoul(argv[1], nullptr, 10));
    }
}

void Layer::PrintParams(Group* group, Writable* out) {
    const uint8_t id = group->m_router_id;
    const uint8_t* mac = group->m_virtual_mac;
    char mac_text[18];
    std::snprintf(mac_text, sizeof(mac_text), "%02x:%02x:%02x:%02x:%02x:%02x", mac[0], mac[1],
                  mac[2], mac[3], mac[4], mac[5]);
    out->Printf("vrrp_enabled = %u\n", m_settings.IsEnabled(id) ? 1u : 0u);
    out->Printf("vrrp_state = %s\n", Group::StateName(group->m_state));
    out->Printf("vrrp_mac_addr = %s\n", mac_text);
    out->Printf("vrrp_ip_addr = %s\n", m_settings.GetAddress(id).ToString().c_str());
    out->Printf("vrrp_configured_priority = %u\n", m_settings.GetPriority(id));
    out->Printf("vrrp_priority_configuration_override = %u\n", group->ConfiguredPriority());
    out->Printf("vrrp_route_tracking_priority_decrement = %u\n", group->m_decrement);
    out->Printf("vrrp_running_priority = %u\n", group->RunningPriority());
    out->Printf("vlan_id = %u\n", m_settings.GetVlanId(id));
    out->Printf("vrrp_adver_interval_ms = %u\n", m_settings.GetAdverInterval(id));
    out->Printf("vrrp_master_down_interval_ms = %u\n", MasterDownInterval(group));
    out->Printf("vrrp_premption_enabled = %u\n", m_settings.IsPreemptEnabled(id) ? 1u : 0u);
    out->Printf("vrrp_accept_enabled = %u\n", m_settings.IsAcceptEnabled(id) ? 1u : 0u);
}

}  // namespace Morvane::VRRP
