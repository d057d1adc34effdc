#include "net/lan/vlan_stripper.h"

#include "foundation/core/mssg_buf.h"

namespace Morvane::VLAN {

Stripper::Stripper(const char* name) : Protocol(name) {}

Stripper::~Stripper() = default;

bool Stripper::PushUp(MssgBuf* buffer) {
    MssgBuf::Release(buffer, GetName().c_str());
    return true;
}

bool Stripper::PushDown(MssgBuf* buffer) {
    MssgBuf::Release(buffer, GetName().c_str());
    return true;
}

}  // namespace Morvane::VLAN
