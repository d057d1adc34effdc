#include "net/sat/l2tp_protocol.h"

#include <cstring>

#include "foundation/core/mssg_buf.h"
#include "foundation/options/options.h"

namespace Morvane {

namespace {

const ParamDef kParamDefs[L2tpProtocol::kParamCount] = {{"passthru", Value(int32_t{1})}};

constexpr const char kUpOwner[] = "L2tpProtocol::PushUp";
constexpr const char kDownOwner[] = "L2tpProtocol::PushDown";
constexpr const char kDecompressOwner[] = "Compression";
constexpr uint32_t kPrefix = 4;
constexpr uint32_t kFragmentAt = kPrefix + 6;  // flags and fragment offset

// More-fragments set or a non-zero offset; false for a packet too short to say.
bool IsFragment(const MssgBuf* buffer) {
    if (buffer->m_length < kFragmentAt + 2) return false;
    const uint8_t* at = buffer->Data() + kFragmentAt;
    return (at[0] & 0x3F) != 0 || at[1] != 0;
}

bool DeliverUp(Protocol* upper, MssgBuf* buffer) {
    if (upper == nullptr || !upper->PushUp(buffer)) MssgBuf::Release(buffer, kUpOwner);
    return true;
}

}  // namespace

L2tpProtocol::L2tpProtocol()
    : Protocol("L2tpProtocol"), m_params(kParamCount, m_param_values, kParamDefs) {
    m_params.Reset();
}

L2tpProtocol::~L2tpProtocol() = default;

bool L2tpProtocol::Reload(Options* options) {
    m_params.Reset();
    if (options != nullptr && options->FindGroup("L2TP") != nullptr) {
        m_params.LoadGroup(options, "L2TP");
        m_passthru = m_params.GetInt(kPassthru) != 0;
    }
    m_compression.ApplyThreshold();
    return true;
}

bool L2tpProtocol::PushUp(MssgBuf* buffer) {
    if (buffer == nullptr) return true;
    if (m_passthru) return DeliverUp(m_upper, buffer);

    if (buffer->m_length <= kPrefix || buffer->Data()[kPrefix] >> 4 != 4) {
        MssgBuf::Release(buffer, kUpOwner);
        return true;
    }
    if (IsFragment(buffer)) return DeliverUp(m_upper, buffer);
    if (buffer->m_length < kHeaderBlock) {
        MssgBuf::Release(buffer, kUpOwner);
        return true;
    }
    uint8_t block[kHeaderBlock];
    std::memcpy(block, buffer->Data(), kHeaderBlock);
    (void)buffer->StripFront(kHeaderBlock);  // the length was checked
    if (!m_compression.Decompress(buffer)) {
        MssgBuf::Release(buffer, kDecompressOwner);
        return true;
    }
    if (!buffer->Prepend(kHeaderBlock)) {
        MssgBuf::Release(buffer, kUpOwner);
        return true;
    }
    std::memcpy(buffer->Data(), block, kHeaderBlock);
    return DeliverUp(m_upper, buffer);
}

bool L2tpProtocol::PushDown(MssgBuf* buffer) {
    if (buffer == nullptr) return true;
    if (m_passthru || IsFragment(buffer)) {
        if (m_lower == nullptr || !m_lower->PushDown(buffer)) MssgBuf::Release(buffer, kDownOwner);
        return true;
    }
    if (buffer->m_length < kHeaderBlock) {
        MssgBuf::Release(buffer, kDownOwner);
        return true;
    }
    uint8_t block[kHeaderBlock];
    std::memcpy(block, buffer->Data(), kHeaderBlock);
    (void)buffer->StripFront(kHeaderBlock);  // the length was checked
    if (!m_compression.Compress(buffer) || !buffer->Prepend(kHeaderBlock)) {
        MssgBuf::Release(buffer, kDownOwner);
        return true;
    }
    std::memcpy(buffer->Data(), block, kHeaderBlock);
    return m_lower != nullptr && m_lower->PushDown(buffer);
}

}  // namespace Morvane
