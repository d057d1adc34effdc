#include "net/vrrp/vrrp_group.h"

namespace Morvane::VRRP {

namespace {

const ParamDef kParamDefs[Group::kParamCount] = {
    {"vrrp_enabled", Value(int32_t{0})},
    {"vrrp_id", Value(int32_t{0})},
    {"vrrp_priority", Value(int32_t{100})},
    {"vrrp_addr", Value("")},
    {"vrrp_addr_len", Value(int32_t{4})},
    {"vrrp_adver_interval", Value(int32_t{1000})},
    {"vrrp_premption_enabled", Value(int32_t{1})},
    {"vrrp_accept_enabled", Value(int32_t{1})},
    {"", Value(int32_t{0})},
};

const ParamDef kStatDefs[Group::kStatCount] = {
    {"startup_event_cnt", Value(uint32_t{0})},
    {"goto_state_init_cnt", Value(uint32_t{0})},
    {"goto_state_master_cnt", Value(uint32_t{0})},
    {"goto_state_backup_cnt", Value(uint32_t{0})},
    {"advertisement_tmr_ticks", Value(uint32_t{0})},
    {"master_down_tmr_ticks", Value(uint32_t{0})},
    {"advertisement_timeout_cnt", Value(uint32_t{0})},
    {"master_down_timeout_cnt", Value(uint32_t{0})},
    {"send_advertisement_cnt", Value(uint32_t{0})},
    {"send_gratuitous_arp_cnt", Value(uint32_t{0})},
    {"send_arp_response_cnt", Value(uint32_t{0})},
    {"rcvd_adver_priority_high_cnt", Value(uint32_t{0})},
    {"rcvd_adver_priority_low_cnt", Value(uint32_t{0})},
    {"rcvd_adver_priority_equal_cnt", Value(uint32_t{0})},
    {"rcvd_adver_priority_zero_cnt", Value(uint32_t{0})},
    {"rcvd_adver_interval_mismatch", Value(uint32_t{0})},
};

}  // namespace

Group::Group(uint8_t router_id, uint16_t vlan_id)
    : m_prev(this),
      m_next(this),
      m_params(kParamCount, m_param_values, kParamDefs),
      m_stats(kStatCount, m_stat_values, kStatDefs),
      m_router_id(router_id),
      m_vlan_id(vlan_id),
      m_virtual_mac{0x00, 0x00, 0x5E, 0x00, 0x01, router_id} {
    m_params.Reset();
    m_stats.Reset();
}

Group::~Group() = default;

const char* Group::StateName(uint32_t state) {
    switch (state) {
        case kMaster:
            return "Master";
        case kBackup:
            return "Backup";
        default:
            return "Initialize";
    }
}

uint32_t Group::RunningPriority() const {
    const uint32_t configured = ConfiguredPriority();
    return m_decrement < configured ? configured - m_decrement : 0;
}

void Group::SetAdverCountdown(uint32_t ticks) {
    m_adver_countdown = ticks;
    m_stats.SetUInt(kAdverTimerTicks, ticks);
}

}  // namespace Morvane::VRRP
