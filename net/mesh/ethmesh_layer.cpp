#include "net/mesh/ethmesh_layer.h"

#include "foundation/core/ip_addr.h"
#include "foundation/core/mssg_buf.h"
#include "messages/xdr/xdr_helpers.h"

namespace Morvane::ETHMESH {

namespace {

constexpr const char* kOwner = "ETHMESH-Layer";
constexpr uint32_t kPrefix = 4;  // VLAN word and EtherType
constexpr uint8_t kIpProtocolUdp = 17;

const ParamDef kParamDefs[Layer::kParamCount] = {
    {"data_rmt_listener", Value("192.168.11.101")},
    {"data_rmt_port", Value(2908u)},
};

}  // namespace

Layer::Layer() : Protocol(kOwner), m_params(kParamCount, m_param_values, kParamDefs) {
    m_params.Reset();
}

Layer::~Layer() = default;

bool Layer::Reload(Group* group) {
    m_params.Reset();
    if (group != nullptr) m_params.Load(group);
    return true;
}

bool Layer::PushUp(MssgBuf* buffer) {
    if (buffer == nullptr) return false;
    const uint8_t* data = buffer->Data();
    const uint32_t length = buffer->m_length;
    // Each field is read only once the packet is known to hold it.
    bool drop = length >= kPrefix + 10 && (LoadBe16(data) & 0x0FFFu) == 1 &&
                data[kPrefix + 9] == kIpProtocolUdp;
    if (drop) {
        const uint32_t port_at = kPrefix + (data[kPrefix] & 0x0Fu) * 4u + 2;
        drop = length >= port_at + 2 && length >= kPrefix + 20 &&
               LoadBe16(data + port_at) == m_params.GetUInt(kDataRmtPort);
    }
    if (drop) {
        uint32_t listener = 0;
        drop = ParseIpv4(m_params.GetValue(kDataRmtListener).AsString(), &listener) &&
               LoadBe32(data + kPrefix + 16) == listener;
    }
    if (drop || m_upper == nullptr || !m_upper->PushUp(buffer)) MssgBuf::Release(buffer, kOwner);
    return true;
}

}  // namespace Morvane::ETHMESH
