#include "net/lan/vlan_stripper.h"

#include "foundation/core/mssg_buf.h"
#include "messages/xdr/xdr_helpers.h"

namespace Morvane::VLAN {

namespace {

constexpr const char* kOwner = "stripper";
constexpr uint32_t kPrefix = 4;
constexpr uint16_t kVlanOne = 0x0001;
constexpr uint16_t kEtherTypeIpv4 = 0x0800;

}  // namespace

Stripper::Stripper(const char* name) : Protocol(name) {}

Stripper::~Stripper() = default;

bool Stripper::PushUp(MssgBuf* buffer) {
    if (buffer == nullptr) return false;
    if (!buffer->Prepend(kPrefix)) {
        MssgBuf::Release(buffer, kOwner);
        return true;
    }
    StoreBe16(buffer->Data(), kVlanOne);
    StoreBe16(buffer->Data() + 2, kEtherTypeIpv4);
    if (m_upper == nullptr || !m_upper->PushUp(buffer)) MssgBuf::Release(buffer, kOwner);
    return true;
}

bool Stripper::PushDown(MssgBuf* buffer) {
    if (buffer == nullptr) return false;
    const bool vlan_one = buffer->m_length >= kPrefix && (LoadBe16(buffer->Data()) & 0x0FFFu) == 1;
    if (!vlan_one || !buffer->StripFront(kPrefix) || m_lower == nullptr ||
        !m_lower->PushDown(buffer)) {
        MssgBuf::Release(buffer, kOwner);
    }
    return true;
}

}  // namespace Morvane::VLAN
