#include "net/lan/prec_layer.h"

#include "foundation/core/mssg_buf.h"
#include "messages/xdr/xdr_helpers.h"

namespace Morvane::PREC {

namespace {

const ParamDef kParamDefs[Layer::kParamCount] = {{"mode", Value(int32_t{1})}};
const ParamDef kStatDefs[Layer::kStatCount] = {{"packets", Value(uint32_t{0})}};

constexpr const char* kOwner = "PRECEDENCE";
constexpr uint32_t kTosAt = 5;  // behind the VLAN word, EtherType and version byte

}  // namespace

Layer::Layer()
    : Protocol(kOwner),
      m_params(kParamCount, m_param_values, kParamDefs),
      m_stats(kStatCount, m_stat_values, kStatDefs) {
    m_params.Reset();
    m_stats.Reset();
}

Layer::~Layer() = default;

bool Layer::Reload(Group* group) {
    m_params.Reset();
    if (group != nullptr) m_params.Load(group);
    return true;
}

bool Layer::PushDown(MssgBuf* buffer) {
    if (buffer == nullptr) return false;
    if (m_params.GetInt(kMode) != 0 && buffer->m_length > kTosAt) {
        uint8_t* data = buffer->Data();
        const uint16_t precedence = data[kTosAt] >> 5;
        StoreBe16(data, static_cast<uint16_t>((LoadBe16(data) & 0x1FFFu) | precedence << 13));
        m_stats.IncUInt(kPackets);
    }
    if (m_lower == nullptr || !m_lower->PushDown(buffer)) MssgBuf::Release(buffer, kOwner);
    return true;
}

}  // namespace Morvane::PREC
