#include "net/router/router_layer.h"

#include "foundation/core/mssg_buf.h"
#include "foundation/options/options.h"

namespace Morvane::Router {

namespace {

const ParamDef kParamDefs[Layer::kParamCount] = {
    {"verify_version", Value(int32_t{1})}, {"verify_length", Value(int32_t{1})},
    {"verify_source", Value(int32_t{1})},  {"verify_checksum", Value(int32_t{1})},
    {"forced", Value(int32_t{0})},         {"metric", Value(int32_t{1})},
    {"mtu", Value(int32_t{1500})},
};

const ParamDef kStatDefs[Layer::kStatCount] = {
    {"norm_broadcast", Value(uint32_t{0})}, {"vlan_broadcast", Value(uint32_t{0})},
    {"norm_multicast", Value(uint32_t{0})}, {"vlan_multicast", Value(uint32_t{0})},
    {"norm_unicast", Value(uint32_t{0})},   {"vlan_unicast", Value(uint32_t{0})},
    {"error_version", Value(uint32_t{0})},  {"error_length", Value(uint32_t{0})},
    {"error_source", Value(uint32_t{0})},   {"error_checksum", Value(uint32_t{0})},
    {"error_vlan", Value(uint32_t{0})},     {"error_ttl", Value(uint32_t{0})},
    {"error_route", Value(uint32_t{0})},    {"mtu_drop", Value(uint32_t{0})},
    {"mtu_frag", Value(uint32_t{0})},       {"mtu_pass", Value(uint32_t{0})},
};

}  // namespace

Layer::Layer(Core* core, VLAN::Interface* vlans, const char* name)
    : Interface(name, 1),
      Protocol(name),
      m_params(kParamCount, m_param_values, kParamDefs),
      m_stats(kStatCount, m_stat_values, kStatDefs),
      m_core(core),
      m_vlans(vlans) {
    m_params.Reset();
    m_stats.Reset();
}

Layer::~Layer() = default;

bool Layer::Reload(Group* group) {
    m_params.Load(group);
    SetMetric(static_cast<uint8_t>(m_params.GetInt(kMetric)));
    SetForced(m_params.GetInt(kForced) != 0);
    return true;
}

// Forwarding lands with the router layer's own work; until then the layer
// ends every path.
bool Layer::PushUp(MssgBuf* buffer) {
    MssgBuf::Release(buffer, "router");
    return true;
}

bool Layer::PushDown(MssgBuf* buffer) {
    MssgBuf::Release(buffer, "router");
    return true;
}

void Layer::SendIcmpError(uint8_t, uint8_t, uint32_t, const MssgBuf*) {}

}  // namespace Morvane::Router
